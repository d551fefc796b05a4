// The mini XML parser: trees from text and files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "HttpTestSupport.h"
#include "com/util/xml/VXmlParser.h"
#include "vos/VCMMap.h"

using namespace _tamsu_vi;
using httptest::Narrow;

namespace {

// Frees a tree when it goes out of scope.
struct Doc {
    // The Doc owns the root, and xmlFreeDoc releases the whole tree at scope end. A copy would
    // free the same tree twice, so each Doc is used where it is declared.
    tag_XML_NodeInfo* root;
    explicit Doc(tag_XML_NodeInfo* r) : root(r) {}
    ~Doc() { xmlFreeDoc(root); }
};

// Wraps the text in a CVString and hands it to xmlParseBuff. The tests expect null back for empty
// or blank text.
tag_XML_NodeInfo* Parse(const std::string& text) {
    CVString s(text.c_str());
    return xmlParseBuff(&s);
}

// A compact picture of a tree: E(name)[...], A(name=value), T'text', C'text'.
std::string Show(const tag_XML_NodeInfo* node) {
    std::string out;
    // Walks one sibling chain through next and recurses into firstChild only for elements. "<a
    // x=1/>" gives "E(a)[A(x=1)]".
    for (const tag_XML_NodeInfo* n = node; n != nullptr; n = n->next) {
        switch (n->type) {
            case XML_NODE_ELEMENT:
                out += "E(" + Narrow(n->text) + ")";
                if (n->firstChild != nullptr) out += "[" + Show(n->firstChild) + "]";
                break;
            case XML_NODE_ATTRIBUTE:
                // An attribute's value is the text of its first child. An attribute with no child
                // shows as "A(name=)", as in the unterminated-value case.
                out += "A(" + Narrow(n->text) + "=" + (n->firstChild ? Narrow(n->firstChild->text) : "") + ")";
                break;
            case XML_NODE_TEXT:
                out += "T'" + Narrow(n->text) + "'";
                break;
            // Every other node type is shown as C, which covers comments and the DOCTYPE.
            default:
                out += "C'" + Narrow(n->text) + "'";
                break;
        }
        // Siblings are joined by a single space, with none after the last one.
        if (n->next != nullptr) out += " ";
    }
    return out;
}

std::string TempPath(const char* name) {
    // Files go under VI_TEST_OUTPUT when that variable is set, and under /tmp otherwise.
    const char* dir = std::getenv("VI_TEST_OUTPUT");
    return std::string(dir != nullptr ? dir : "/tmp") + "/" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode writes the bytes exactly as given, with no line-end translation. That matters
    // for the UTF-16 and byte-mark cases.
    FILE* f = std::fopen(path.c_str(), "wb");
    // In gtest, a failing ASSERT here returns only from WriteFile, not from the calling test.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

tag_XML_NodeInfo* ParseFile(const std::string& path) {
    CVString p(path.c_str());
    return xmlParseFile(&p);
}

}  // namespace

TEST(XmlParser, DocumentsBecomeTrees) {
    struct Case {
        const char* name;
        const char* text;
        const char* tree;
    };
    // Expected behaviour in these cases: the declaration becomes an element named "?xml" with
    // attributes, and comment text keeps its inner spaces. Trailing spaces in text are kept, but
    // the spaces before "tail" are dropped, and &amp; is left undecoded. Closing tags match
    // without case. A closing tag for another element ends the parse, so "<d/>" never appears. An
    // unquoted value stops at "/".
    const Case cases[] = {
        {"declaration, comment, attributes, nesting and text",
         "<?xml version=\"1.0\" encoding='UTF-8'?>\n<!-- a note -->\n"
         "<root a=\"1\" b='two'><child>text  </child><empty/>  tail &amp; more</root>",
         "E(?xml)[A(version=1.0) A(encoding=UTF-8)] C' a note ' "
         "E(root)[A(a=1) A(b=two) E(child)[T'text  '] E(empty) T'tail &amp; more']"},
        {"closing tags in other case", "<a><B>x</b></A><c/>", "E(a)[E(B)[T'x']] E(c)"},
        {"closing tag for another element stops", "<a><b></c><d/></a>", "E(a)[E(b)]"},
        {"bare attribute value", "<a x=1 y=z.w/>", "E(a)[A(x=1) A(y=z.w)]"},
        {"unterminated value stops", "<a x=\"1\"><b y=\"oops></b></a>", "E(a)[A(x=1) E(b)[A(y=)]]"},
        {"doctype is a comment", "<!DOCTYPE wml><wml/>", "C'DOCTYPE wml' E(wml)"},
        {"elements left open stay", "<a><b>text", "E(a)[E(b)[T'text']]"},
        {"processing end only closes a processing element", "<a?>", "E(a)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc(Parse(c.text));
        EXPECT_EQ(Show(doc.root), c.tree);
    }
    // Empty text, blank text and a null string all give null. No Doc is needed because there is
    // nothing to free.
    EXPECT_EQ(Parse(""), nullptr);
    EXPECT_EQ(Parse("   "), nullptr);
    EXPECT_EQ(xmlParseBuff(nullptr), nullptr);
}

TEST(XmlParser, PropertiesAndNodeText) {
    // The attribute "empty" has no value, so it gets no value child.
    Doc doc(Parse("<a href=\"http://x\" Name='n' empty><t>hi</t></a>"));
    ASSERT_NE(doc.root, nullptr);
    tag_XML_NodeInfo* first = doc.root->firstChild;
    ASSERT_NE(first, nullptr);
    // Property lookup matches the name with exact case, so "Name" finds "n" but "name" finds
    // nothing.
    EXPECT_EQ(Narrow(CVString(xmlGetProp(nullptr, first, VTEXT("Name")))), "n");
    EXPECT_EQ(Narrow(CVString(xmlGetProp(nullptr, first, VTEXT("href")))), "http://x");
    EXPECT_EQ(xmlGetProp(nullptr, first, VTEXT("name")), nullptr);   // exact case
    EXPECT_EQ(xmlGetProp(nullptr, first, VTEXT("empty")), nullptr);  // no value node
    // The element counts as not blank, while its attribute node counts as blank.
    EXPECT_EQ(xmlIsBlankNode(doc.root), 0);
    EXPECT_EQ(xmlIsBlankNode(first), 1);
    // The attribute node itself yields no string; its value child yields the value text.
    EXPECT_EQ(xmlNodeListGetString(nullptr, first, 1), nullptr);
    EXPECT_EQ(Narrow(CVString(xmlNodeListGetString(nullptr, first->firstChild, 1))), "http://x");
}

TEST(XmlParser, DeepNestingNeitherRecursesNorLeaks) {
    std::string text;
    // 200000 opening tags with no closing tags. Elements left open stay in the tree, so they form
    // one chain 200000 deep.
    for (int i = 0; i < 200000; ++i) text += "<a>";
    Doc doc(Parse(text));
    int depth = 0;
    // Counts the chain by following firstChild down from the root.
    for (tag_XML_NodeInfo* n = doc.root; n != nullptr; n = n->firstChild) ++depth;
    EXPECT_EQ(depth, 200000);
}

TEST(XmlParser, FileEncodingsAreRecognisedByMarkOrDeclaration) {
    // Sets up CVCMMap's tables before any file is read.
    CVCMMap::GlobalInit();
    // U+540D, GBK C3 FB, UTF-8 E5 90 8D.
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string utf8Body = "<r k=\"\xE5\x90\x8D\">\xE5\x90\x8D</r>";
    // Show keeps the low byte of each unit, and 0x540D keeps 0x0D, so the attribute value and the
    // text both appear as "\x0D".
    const std::string expected = "E(?xml)[A(version=1.0) A(encoding=UTF-8)] E(r)[A(k=\x0D) T'\x0D']";
    // Widens each ASCII byte to a two-byte unit in the chosen order, and turns '#' into 0x540D.
    // 'a' becomes 61 00 little-endian, and '#' becomes 0D 54 little-endian or 54 0D big-endian.
    auto utf16 = [](const std::string& ascii, bool littleEndian) {
        std::string out;
        for (unsigned char c : ascii) {
            unsigned short u = c;
            if (c == '#') u = 0x540D;  // stands for the character
            out.push_back(static_cast<char>(littleEndian ? (u & 0xFF) : (u >> 8)));
            out.push_back(static_cast<char>(littleEndian ? (u >> 8) : (u & 0xFF)));
        }
        return out;
    };
    const std::string asciiWithMark = decl + "<r k=\"#\">#</r>";
    struct Case {
        const char* name;
        std::string bytes;
        bool sameTree;
    };
    // FF FE with little-endian units, the EF BB BF mark and the UTF-8 declaration must all give
    // the same tree. FE FF with big-endian units is expected to differ.
    const Case cases[] = {
        {"UTF-16 marked FF FE", std::string("\xFF\xFE", 2) + utf16(asciiWithMark, true), true},
        {"UTF-8 marked EF BB BF", "\xEF\xBB\xBF" + decl + utf8Body, true},
        {"UTF-8 declared", decl + utf8Body, true},
        {"UTF-16 marked FE FF is not recognised", std::string("\xFE\xFF", 2) + utf16(asciiWithMark, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses the same path and removes the file at the end.
        std::string path = TempPath("xml_encoding.xml");
        WriteFile(path, c.bytes);
        Doc doc(ParseFile(path));
        std::string tree = Show(doc.root);
        // Show keeps the low byte of each unit; compare the character itself too.
        bool same = tree == expected && doc.root != nullptr && doc.root->next != nullptr &&
                    doc.root->next->firstChild != nullptr && doc.root->next->firstChild->next != nullptr &&
                    doc.root->next->firstChild->next->text.GetAt(0) == 0x540D;
        EXPECT_EQ(same, c.sameTree) << tree;
        std::remove(path.c_str());
    }
    {
        SCOPED_TRACE("unmarked text without the declaration is code page 0");
        std::string path = TempPath("xml_cp0.xml");
        // With no byte mark and no declaration, the bytes are read as code page 0. The test
        // expects C3 FB to give 0x540D and the three UTF-8 bytes not to.
        WriteFile(path, "<r>\xC3\xFB</r>");
        Doc gbk(ParseFile(path));
        ASSERT_NE(gbk.root, nullptr);
        ASSERT_NE(gbk.root->firstChild, nullptr);
        EXPECT_EQ(gbk.root->firstChild->text.GetAt(0), 0x540D);
        // Overwrites the same file, and the second Doc parses it separately.
        WriteFile(path, "<r>" + std::string("\xE5\x90\x8D") + "</r>");
        Doc utf8(ParseFile(path));
        ASSERT_NE(utf8.root, nullptr);
        ASSERT_NE(utf8.root->firstChild, nullptr);
        EXPECT_NE(utf8.root->firstChild->text.GetAt(0), 0x540D);
        std::remove(path.c_str());
    }
    {
        SCOPED_TRACE("missing and empty files");
        std::string path = TempPath("xml_empty.xml");
        // An empty file and a missing file both parse to null.
        WriteFile(path, "");
        EXPECT_EQ(ParseFile(path), nullptr);
        std::remove(path.c_str());
        EXPECT_EQ(ParseFile(TempPath("no_such_file.xml")), nullptr);
    }
}

// The answer readers driven through every failing allocation: the HTTP
// answer parser, the gzip reader and the XML reader.
#include <gtest/gtest.h>

#include <string>

#include "AllocFaultSweep.h"
#include "GzipBuilder.h"
#include "HttpTestSupport.h"
#include "com/http/VHttpResponse.h"
#include "com/util/gzip/GZIP2A.h"
#include "com/util/xml/VXmlParser.h"
#include "vos/VMem.h"

using namespace _tamsu_vi;

namespace {

// Feeds text in pieces; the first error, or 0.
int Feed(CVHttpResponse& r, const std::string& text, size_t piece) {
    // Splits the text into pieces and stops at the first nonzero code from AppendData. With the
    // caller's 61 bytes, headers and chunk-size lines straddle calls, so the parser must carry
    // partial lines between them.
    for (size_t off = 0; off < text.size(); off += piece) {
        // substr clamps the last piece to what remains, e.g. 763 bytes in pieces of 61 end with a
        // piece of 31.
        std::string part = text.substr(off, piece);
        int rc = r.AppendData(reinterpret_cast<unsigned char*>(&part[0]), static_cast<int>(part.size()));
        if (rc != 0) return rc;
    }
    return 0;
}

std::string Drain(CVHttpResponse& r) {
    std::string out;
    // The small, odd-sized buffer makes ReadData cut the body at many arbitrary places. The loop
    // ends when ReadData answers 0 or less.
    unsigned char buf[97];
    int n;
    while ((n = r.ReadData(buf, sizeof buf)) > 0) out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    return out;
}

// Every element and attribute of a tree has its name: no node is half made.
void ExpectWholeNodes(const tag_XML_NodeInfo* node) {
    // Walks siblings through next and recurses into firstChild, so every node of the tree is
    // checked.
    for (const tag_XML_NodeInfo* n = node; n != nullptr; n = n->next) {
        if (n->type == XML_NODE_ELEMENT || n->type == XML_NODE_ATTRIBUTE) {
            EXPECT_FALSE(n->text.IsEmpty()) << "a node without its name";
        }
        ExpectWholeNodes(n->firstChild);
    }
}

int CountNodes(const tag_XML_NodeInfo* node) {
    int n = 0;
    // Each node counts itself plus its whole subtree, e.g. a root with two childless children
    // gives 3.
    for (; node != nullptr; node = node->next) n += 1 + CountNodes(node->firstChild);
    return n;
}

}  // namespace

TEST(HttpAllocFault, AnswerParser) {
    const std::string body = httptest::Pattern(700, 3);
    struct Case {
        const char* name;
        std::string text;
    };
    // Chunk sizes are hexadecimal: 12c is 300 and 190 is 400, the two parts of the 700-byte body,
    // followed by the zero-size last chunk.
    const Case cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 700\r\nX-Extra: one\r\n\r\n" + body},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n12c\r\n" +
                        body.substr(0, 300) + "\r\n190\r\n" + body.substr(300) + "\r\n0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        CVHttpResponse* r = nullptr;
        int rc = 0;
        vitest::AllocFaultSweep sweep;
        sweep.name = c.name;
        // A fresh response for every pass, so state left by a failed allocation never reaches the
        // next pass. Teardown deletes it.
        sweep.setup = [&] { r = new CVHttpResponse; };
        sweep.run = [&] {
            // rc is kept outside the lambda so verify can see the first error Feed met.
            rc = Feed(*r, c.text, 61);
            return rc == 0;
        };
        sweep.verify = [&](bool injected) {
            if (injected) {
                // Under an injected failure the parser must report running out of memory, not some
                // other parse error.
                EXPECT_EQ(rc, CVHttpResponse::kErrNoMemory);
                return;
            }
            EXPECT_EQ(r->GetStatus(), 200);
            EXPECT_TRUE(r->IsBodyReadFinished());
            EXPECT_EQ(Drain(*r), body);
        };
        sweep.teardown = [&] {
            delete r;
            r = nullptr;
        };
        // At least one allocation has to be failed, so a sweep that never reaches an allocation
        // fails the test.
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
    }
}

TEST(HttpAllocFault, GzipReader) {
    const std::string plain = httptest::Pattern(20000, 5);
    // Two members of 9000 and 11000 bytes, so the reader must join members while allocations fail.
    std::string data = vitest::GzipMember(plain.substr(0, 9000)) + vitest::GzipMember(plain.substr(9000));
    char* out = nullptr;
    unsigned int outLen = 0;
    char sentinel = 0;
    vitest::AllocFaultSweep sweep;
    sweep.setup = [&] {
        // Before each pass both outputs get marker values, a stack char and 12345, so verify can
        // tell whether a failed inflate wrote either of them.
        out = &sentinel;
        outLen = 12345;
    };
    sweep.run = [&] { return UncompressGzip(&data[0], static_cast<unsigned int>(data.size()), &out, &outLen) == 1; };
    sweep.verify = [&](bool injected) {
        if (injected) {
            EXPECT_EQ(out, &sentinel) << "outputs changed by a failed inflate";
            EXPECT_EQ(outLen, 12345u);
            return;
        }
        ASSERT_EQ(outLen, plain.size());
        EXPECT_EQ(std::string(out, outLen), plain);
    };
    sweep.teardown = [&] {
        // Only a buffer handed back by UncompressGzip is freed, never the stack marker.
        if (out != &sentinel) CVMem::Deallocate(out);
    };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

TEST(HttpAllocFault, XmlReader) {
    // The reader reports no errors: when memory runs out it answers the part
    // of the tree it built, each node whole.
    const std::string text =
        "<?xml version=\"1.0\"?><html lang=\"zh\"><!-- note --><head><title>Gate</title></head>"
        "<body a=\"1\" b='2'><p>one</p><p>two<br/></p></body></html>";
    CVString s(text.c_str());
    int wholeCount = 0;
    {
        CVString copy(s);
        // A first parse without injected failures, on its own copy of s, gives the node count of
        // the whole tree.
        tag_XML_NodeInfo* whole = xmlParseBuff(&copy);
        wholeCount = CountNodes(whole);
        xmlFreeDoc(whole);
    }
    // More than 10 nodes leaves room for many different partial trees.
    ASSERT_GT(wholeCount, 10);
    tag_XML_NodeInfo* root = nullptr;
    CVString in;
    vitest::AllocFaultSweep sweep;
    sweep.mayRecover = true;
    // in is refilled from s on every pass, so each parse starts from the same text.
    sweep.setup = [&] { in = s; };
    sweep.run = [&] {
        root = xmlParseBuff(&in);
        // A pass counts as finished only when the whole tree came back. A pass with an injected
        // failure may still hand back part of a tree, which verify accepts.
        return CountNodes(root) == wholeCount;
    };
    sweep.verify = [&](bool) {
        ExpectWholeNodes(root);
        // A partial tree may be smaller than the whole one but never larger, and each of its nodes
        // must be whole.
        EXPECT_LE(CountNodes(root), wholeCount);
    };
    sweep.teardown = [&] {
        // Frees whatever tree the pass built, whole or partial, and clears root before the next
        // pass.
        xmlFreeDoc(root);
        root = nullptr;
    };
    // More than 10 allocation points must have been failed.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 10u);
}

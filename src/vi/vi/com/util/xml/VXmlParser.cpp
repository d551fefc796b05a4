// The mini XML reader: a tokenizer over zero-terminated UTF-16 and a tree
// builder with an explicit stack of open elements (no recursion, so deeply
// nested input cannot exhaust the call stack).
#include "com/util/xml/VXmlParser.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "vos/VAllocFault.h"
#include "vos/VCMMap.h"
#include "vos/VFile.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// Token kinds from ReadToken; equals, name, quoted-text and tag-end tokens only arise while
// ctx->inTag is set.
enum {
    kTokEnd = 0,
    kTokText = 1,      // text outside a tag, or a quoted value inside one
    kTokOpen = 2,      // "<"
    kTokClose = 3,     // ">"
    kTokEquals = 4,    // "="
    kTokName = 5,      // a name inside a tag
    kTokEmptyEnd = 6,  // "/>"
    kTokPiEnd = 7,     // "?>"
    kTokComment = 8,   // "<!-- ... -->" or "<! ... >"
};

// Tab through carriage return, and space.
bool IsSpace(unsigned short c) { return (c >= 9 && c <= 13) || c == ' '; }

// Every unit at or above 0x80 counts as a name character, so non-ASCII names are read whole.
bool IsNameChar(unsigned short c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_' || c >= 0x80;
}

// ASCII letters only; other units are compared as they are.
unsigned short FoldCase(unsigned short c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned short>(c + 32) : c; }

// The reader stays on the terminating zero, so reads at the end keep returning 0; each newline
// consumed raises the line count.
unsigned short ReadChar(tag_XML_ParseContext* ctx) {
    unsigned short c = ctx->text[ctx->pos];
    if (c == 0) return 0;
    ++ctx->pos;
    if (c == '\n') ++ctx->line;
    return c;
}

unsigned short PeekChar(const tag_XML_ParseContext* ctx, int ahead) {
    // Never looks past the terminating zero.
    for (int i = 0; i < ahead; ++i)
        if (ctx->text[ctx->pos + i] == 0) return 0;
    return ctx->text[ctx->pos + ahead];
}

// Appends c to the token; false when memory runs out.
bool AddToToken(tag_XML_ParseContext* ctx, unsigned short c) {
    // Two free slots are needed, one for the unit and one for the terminator. The capacity grows
    // 10, 20, 40 and so on, and the upper bound also catches a doubling that overflows.
    if (ctx->tokenCap - ctx->tokenLen < 2) {
        int cap = ctx->tokenCap > 0 ? ctx->tokenCap * 2 : 10;
        if (cap <= ctx->tokenCap || cap > 0x3FFFFFFF) return false;
        unsigned short* grown = static_cast<unsigned short*>(
            CVMem::Reallocate(ctx->token, static_cast<unsigned long>(cap) * sizeof(unsigned short)));
        if (grown == nullptr) return false;
        ctx->token = grown;
        ctx->tokenCap = cap;
    }
    ctx->token[ctx->tokenLen++] = c;
    // The token is always terminated, so it can be passed on as text.
    ctx->token[ctx->tokenLen] = 0;
    return true;
}

void ClearToken(tag_XML_ParseContext* ctx) {
    ctx->tokenLen = 0;
    if (ctx->token != nullptr) ctx->token[0] = 0;
}

int ReadToken(tag_XML_ParseContext* ctx) {
    ClearToken(ctx);
    while (IsSpace(PeekChar(ctx, 0))) ReadChar(ctx);
    unsigned short c = ReadChar(ctx);
    int result;
    // "<!--" is tested before inTag, so comments are recognised in and out of tags; the content
    // runs to "-->" or, if that never comes, to the end of the text.
    if (c == '<' && PeekChar(ctx, 0) == '!' && PeekChar(ctx, 1) == '-' && PeekChar(ctx, 2) == '-') {
        ReadChar(ctx);
        ReadChar(ctx);
        ReadChar(ctx);
        for (;;) {
            unsigned short d = PeekChar(ctx, 0);
            if (d == 0) break;
            if (d == '-' && PeekChar(ctx, 1) == '-' && PeekChar(ctx, 2) == '>') {
                ReadChar(ctx);
                ReadChar(ctx);
                ReadChar(ctx);
                break;
            }
            if (!AddToToken(ctx, ReadChar(ctx))) return kTokEnd;
        }
        result = kTokComment;
    } else if (c == '<' && PeekChar(ctx, 0) == '!') {
        ReadChar(ctx);
        for (;;) {
            unsigned short d = ReadChar(ctx);
            if (d == 0 || d == '>') break;
            if (!AddToToken(ctx, d)) return kTokEnd;
        }
        result = kTokComment;
    } else if (c == '<' && !ctx->inTag) {
        ctx->inTag = 1;
        result = kTokOpen;
    } else if (c == '>' && ctx->inTag) {
        ctx->inTag = 0;
        result = kTokClose;
    } else if (c == '=' && ctx->inTag) {
        result = kTokEquals;
    } else if (c == 0) {
        result = kTokEnd;
    } else if (c == '/' && ctx->inTag && PeekChar(ctx, 0) == '>') {
        ReadChar(ctx);
        ctx->inTag = 0;
        result = kTokEmptyEnd;
    } else if (c == '?' && ctx->inTag && PeekChar(ctx, 0) == '>') {
        ReadChar(ctx);
        ctx->inTag = 0;
        result = kTokPiEnd;
    } else if ((c == '"' || c == '\'') && ctx->inTag) {
        result = kTokEnd;
        for (;;) {
            unsigned short d = ReadChar(ctx);
            if (d == 0) break;
            if (d == c) {
                result = kTokText;
                break;
            }
            if (!AddToToken(ctx, d)) return kTokEnd;
        }
    } else if (ctx->inTag && c != '<') {
        if (!AddToToken(ctx, c)) return kTokEnd;
        while (IsNameChar(PeekChar(ctx, 0))) {
            if (!AddToToken(ctx, ReadChar(ctx))) return kTokEnd;
        }
        result = kTokName;
    } else {
        // Text: up to the next "<" or the end ("<" inside a tag reads this way too).
        if (!AddToToken(ctx, c)) return kTokEnd;
        for (;;) {
            unsigned short d = PeekChar(ctx, 0);
            if (d == 0 || d == '<') break;
            if (!AddToToken(ctx, ReadChar(ctx))) return kTokEnd;
        }
        result = kTokText;
    }
    ctx->lastToken = result;
    return result;
}

// Tokens such as "<" or ">" add nothing, so no buffer may exist yet.
const unsigned short* TokenText(const tag_XML_ParseContext* ctx) {
    static const unsigned short kEmpty[1] = {0};
    return ctx->token != nullptr ? ctx->token : kEmpty;
}

tag_XML_NodeInfo* NewNode(tag_XML_NodeType type, const unsigned short* text) {
    // The block is zeroed, then placement new constructs the node, its CVString included.
    void* block = VFaultCalloc(1, sizeof(tag_XML_NodeInfo));
    if (block == nullptr) return nullptr;
    tag_XML_NodeInfo* node = ::new (block) tag_XML_NodeInfo;
    node->type = type;
    node->text = text;
    node->next = nullptr;
    node->firstChild = nullptr;
    // An empty stored text from non-empty input means the copy failed.
    if (node->text.IsEmpty() && text != nullptr && text[0] != 0) {
        // The text could not be copied: a node without it is not made.
        node->~tag_XML_NodeInfo();
        std::free(node);
        return nullptr;
    }
    return node;
}

// Counterpart of NewNode: destructor, then free.
void FreeNode(tag_XML_NodeInfo* node) {
    node->~tag_XML_NodeInfo();
    std::free(node);
}

// Makes the innermost open element (or the top level) the node's parent.
bool AttachNode(tag_XML_ParseContext* ctx, tag_XML_NodeInfo* node) {
    // The first node becomes the root, and later top-level nodes chain after rootTail.
    if (ctx->root == nullptr) {
        ctx->root = node;
        ctx->rootTail = node;
        return true;
    }
    // stackTail[top] is the last child of the innermost open element, so each append takes
    // constant time.
    if (ctx->stackDepth > 0) {
        int top = ctx->stackDepth - 1;
        tag_XML_NodeInfo* parent = ctx->stack[top];
        if (ctx->stackTail[top] == nullptr) {
            parent->firstChild = node;
        } else {
            ctx->stackTail[top]->next = node;
        }
        ctx->stackTail[top] = node;
        return true;
    }
    ctx->rootTail->next = node;
    ctx->rootTail = node;
    return true;
}

bool PushNode(tag_XML_ParseContext* ctx, tag_XML_NodeInfo* node) {
    if (ctx->stackDepth == ctx->stackCap) {
        // Ten more at first, then half as much again, so deep documents are
        // not copied once per level.
        int cap = ctx->stackCap < 20 ? ctx->stackCap + 10 : ctx->stackCap + ctx->stackCap / 2;
        if (cap > 0x0FFFFFFF) return false;
        tag_XML_NodeInfo** s = static_cast<tag_XML_NodeInfo**>(
            CVMem::Reallocate(ctx->stack, static_cast<unsigned long>(cap) * sizeof(tag_XML_NodeInfo*)));
        if (s == nullptr) return false;
        ctx->stack = s;
        tag_XML_NodeInfo** t = static_cast<tag_XML_NodeInfo**>(
            CVMem::Reallocate(ctx->stackTail, static_cast<unsigned long>(cap) * sizeof(tag_XML_NodeInfo*)));
        if (t == nullptr) return false;
        ctx->stackTail = t;
        ctx->stackCap = cap;
    }
    ctx->stack[ctx->stackDepth] = node;
    // A newly opened element has no children yet.
    ctx->stackTail[ctx->stackDepth] = nullptr;
    ++ctx->stackDepth;
    return true;
}

// Makes a node for the current token and attaches it; null when memory runs out.
tag_XML_NodeInfo* AttachNew(tag_XML_ParseContext* ctx, tag_XML_NodeType type) {
    tag_XML_NodeInfo* node = NewNode(type, TokenText(ctx));
    if (node == nullptr) return nullptr;
    AttachNode(ctx, node);
    return node;
}

// a must end exactly where b ends: "Item" matches "item", "items" does not.
bool SameNameNoCase(const unsigned short* a, const CVString& b) {
    int n = b.GetLength();
    int i = 0;
    for (; i < n; ++i) {
        if (a[i] == 0 || FoldCase(a[i]) != FoldCase(b.GetAt(i))) return false;
    }
    return a[i] == 0;
}

tag_XML_NodeInfo* Parse(const unsigned short* text) {
    if (text == nullptr || text[0] == 0) return nullptr;
    tag_XML_ParseContext ctx;
    // Zeroing leaves no buffers, depth 0, no open tag and no root.
    std::memset(&ctx, 0, sizeof ctx);
    ctx.text = text;
    bool go = true;
    // The loop runs until a token does not fit. Nodes built before the stop stay linked, so a
    // malformed document yields a partial tree.
    while (go) {
        int tok = ReadToken(&ctx);
        switch (tok) {
            case kTokText:
                // Text inside a tag is a quoted value with no attribute name, which stops the
                // parse.
                if (ctx.inTag || AttachNew(&ctx, XML_NODE_TEXT) == nullptr) go = false;
                break;
            case kTokOpen: {
                // A name must follow '<'; a leading '/' marks a closing tag.
                if (ReadToken(&ctx) != kTokName) {
                    go = false;
                    break;
                }
                if (ctx.token[0] != '/') {
                    // The element is attached before it is pushed, so it becomes a child of the
                    // enclosing element and then collects its own attributes and children.
                    tag_XML_NodeInfo* element = AttachNew(&ctx, XML_NODE_ELEMENT);
                    if (element == nullptr || !PushNode(&ctx, element)) go = false;
                    break;
                }
                // A closing tag must name the innermost open element, ignoring ASCII case, and be
                // followed by '>'.
                if (ctx.stackDepth == 0 || !SameNameNoCase(ctx.token + 1, ctx.stack[ctx.stackDepth - 1]->text) ||
                    ReadToken(&ctx) != kTokClose) {
                    go = false;
                    break;
                }
                --ctx.stackDepth;
                break;
            }
            // '>' only ends a start tag; the element stays open until its closing tag.
            case kTokClose:
                if (ctx.stackDepth == 0) go = false;
                break;
            case kTokName: {
                // The attribute becomes a child of the element being read, and its value becomes
                // the attribute's text child. A bare name is accepted as an unquoted value.
                tag_XML_NodeInfo* attribute = AttachNew(&ctx, XML_NODE_ATTRIBUTE);
                if (attribute == nullptr || ReadToken(&ctx) != kTokEquals) {
                    go = false;
                    break;
                }
                int value = ReadToken(&ctx);
                if ((value != kTokText && value != kTokName) ||
                    xmlCreateXMLNode(attribute, XML_NODE_TEXT, TokenText(&ctx)) == nullptr) {
                    go = false;
                }
                break;
            }
            // "/>" closes the element whose start tag it ends.
            case kTokEmptyEnd:
                if (ctx.stackDepth == 0) {
                    go = false;
                } else {
                    --ctx.stackDepth;
                }
                break;
            case kTokPiEnd:
                // "?>" closes only an element whose name starts with '?', e.g. "<?xml
                // version=\"1.0\"?>" gives element "?xml" with an attribute child "version".
                if (ctx.stackDepth == 0 || ctx.stack[ctx.stackDepth - 1]->text.GetAt(0) != '?') {
                    go = false;
                } else {
                    --ctx.stackDepth;
                }
                break;
            case kTokComment:
                if (AttachNew(&ctx, XML_NODE_COMMENT) == nullptr) go = false;
                break;
            default:
                go = false;
                break;
        }
    }
    // Only the scratch buffers are freed; the nodes form the returned tree, which xmlFreeDoc
    // releases.
    CVMem::Deallocate(ctx.token);
    CVMem::Deallocate(ctx.stack);
    CVMem::Deallocate(ctx.stackTail);
    return ctx.root;
}

}  // namespace

tag_XML_NodeInfo* xmlCreateXMLNode(tag_XML_NodeInfo* parent, tag_XML_NodeType type, const unsigned short* text) {
    tag_XML_NodeInfo* node = NewNode(type, text);
    // With no parent the node is returned detached.
    if (node == nullptr || parent == nullptr) return node;
    if (parent->firstChild == nullptr) {
        parent->firstChild = node;
    } else {
        // The sibling list is walked to its end, so each append costs time proportional to the
        // existing children.
        tag_XML_NodeInfo* last = parent->firstChild;
        while (last->next != nullptr) last = last->next;
        last->next = node;
    }
    return node;
}

tag_XML_NodeInfo* xmlParseBuff(CVString* text) {
    if (text == nullptr || text->IsEmpty()) return nullptr;
    return Parse(text->GetBuffer(0));
}

tag_XML_NodeInfo* xmlParseFile(CVString* path) {
    if (path == nullptr || path->IsEmpty()) return nullptr;
    CVFile file;
    if (!file.Open(*path, 1)) return nullptr;
    long length = file.GetLength();
    // The bound keeps length + 2 and the int conversions below in range.
    if (length <= 0 || length > 0x3FFFFFF0L) return nullptr;
    char* bytes = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(length) + 2, __FILE__, __LINE__));
    if (bytes == nullptr) return nullptr;
    unsigned long got = file.Read(bytes, static_cast<unsigned long>(length));
    file.Close();
    int n = static_cast<int>(got);
    // Two zero bytes terminate the text both as bytes and as UTF-16 units.
    bytes[n] = 0;
    bytes[n + 1] = 0;
    CVString text;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        // UTF-16 in the device's order.
        int units = (n - 2) / 2;
        unsigned short* dst = text.GetBufferSetLength(units);
        if (dst != nullptr) std::memcpy(dst, bytes + 2, static_cast<size_t>(units) * 2);
    } else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        text = CVCMMap::Utf8ToUnicode(bytes + 3, static_cast<unsigned>(n - 3));
    } else {
        // Without a byte-order mark the text is read as UTF-8 only when the first 200 bytes hold
        // exactly encoding="UTF-8", in double quotes and this letter case.
        int scan = n < 200 ? n : 200;
        static const char kDecl[] = "encoding=\"UTF-8\"";
        const int declLen = static_cast<int>(sizeof kDecl) - 1;
        bool utf8 = false;
        for (int i = 0; i + declLen <= scan && !utf8; ++i) utf8 = std::memcmp(bytes + i, kDecl, declLen) == 0;
        if (utf8) {
            text = CVCMMap::Utf8ToUnicode(bytes, static_cast<unsigned>(n));
        } else {
            // The first call measures the converted length, the second writes into a buffer of
            // that size.
            int units = CVCMMap::MultiByteToWideChar(0, bytes, n, nullptr, 0);
            if (units > 0) {
                unsigned short* dst = text.GetBufferSetLength(units);
                if (dst != nullptr) CVCMMap::MultiByteToWideChar(0, bytes, n, dst, units);
            }
        }
    }
    CVMem::Deallocate(bytes);
    return xmlParseBuff(&text);
}

void xmlFreeDoc(tag_XML_NodeInfo* node) {
    // Children lists wait on an explicit stack; each list is freed along its siblings.
    CVArray<tag_XML_NodeInfo*> pending;
    if (node != nullptr) pending.Add(node);
    while (pending.GetSize() > 0) {
        tag_XML_NodeInfo* p = pending[pending.GetSize() - 1];
        pending.RemoveAt(pending.GetSize() - 1);
        while (p != nullptr) {
            // The child list is saved before its parent is freed, so no link is read from freed
            // memory.
            if (p->firstChild != nullptr) pending.Add(p->firstChild);
            tag_XML_NodeInfo* next = p->next;
            FreeNode(p);
            p = next;
        }
    }
}

// Every node that is not an element counts as blank, including text nodes with content.
int xmlIsBlankNode(tag_XML_NodeInfo* node) { return (node != nullptr && node->type != XML_NODE_ELEMENT) ? 1 : 0; }

const unsigned short* xmlNodeListGetString(void* /*doc*/, tag_XML_NodeInfo* node, int /*inLine*/) {
    if (node == nullptr || node->type != XML_NODE_TEXT) return nullptr;
    // The pointer refers to the node's own string and so lasts as long as the node.
    return node->text.GetBuffer(0);
}

const unsigned short* xmlGetProp(void* doc, tag_XML_NodeInfo* node, const unsigned short* name) {
    if (name == nullptr) return nullptr;
    // Scans node and its following siblings, so an element's firstChild is passed. The name match
    // is exact and case-sensitive, and the result is the text of the match's first child; for <a
    // id="7">, "id" gives "7".
    for (tag_XML_NodeInfo* p = node; p != nullptr; p = p->next) {
        if (p->text.Compare(name) == 0) return xmlNodeListGetString(doc, p->firstChild, 1);
    }
    return nullptr;
}

void V_SwapBytesn(void* /*data*/, int /*count*/) {}

void V_SwapBytesStepn(void* /*data*/, int /*count*/, int /*step*/) {}

}  // namespace _tamsu_vi

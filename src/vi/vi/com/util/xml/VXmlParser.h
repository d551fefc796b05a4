// A small tolerant XML reader of the common layer. The HTTP client uses it to
// recognise gateway pages in text answers.
//
// It turns UTF-16 text, or a file in UTF-16 (marked FF FE), UTF-8 (marked
// EF BB BF, or declaring encoding="UTF-8" in its first 200 bytes) or code
// page 0, into a tree of tag_XML_NodeInfo nodes. It knows elements,
// attributes, text and comments; it does not decode entities, check names or
// validate anything, and it never reports an error: on input it cannot follow
// it stops and returns what it has built.
#ifndef VI_COM_UTIL_XML_VXMLPARSER_H
#define VI_COM_UTIL_XML_VXMLPARSER_H

#include "vos/VString.h"

namespace _tamsu_vi {

enum tag_XML_NodeType {
    XML_NODE_ELEMENT = 0,
    XML_NODE_TEXT = 1,
    XML_NODE_ATTRIBUTE = 2,
    XML_NODE_COMMENT = 3,
};

// One node, allocated from the C heap. An element's children are its
// attributes and child nodes in document order; an attribute's one child is
// its value as a text node.
struct tag_XML_NodeInfo {
    int type;                      // tag_XML_NodeType
    CVString text;                 // name, text or comment content
    tag_XML_NodeInfo* next;        // next sibling
    tag_XML_NodeInfo* firstChild;  // first child
};

// The reader's state while it parses one text.
struct tag_XML_ParseContext {
    const unsigned short* text;  // zero-terminated UTF-16
    int pos;                     // read position in characters
    int line;                    // line feeds read
    int inTag;                   // between "<" and ">"
    int lastToken;
    unsigned short* token;  // zero-terminated token
    int tokenCap;
    int tokenLen;
    int stackCap;
    int stackDepth;
    tag_XML_NodeInfo** stack;      // open elements
    tag_XML_NodeInfo** stackTail;  // last child of each open element
    tag_XML_NodeInfo* root;        // first top-level node; later ones are its siblings
    tag_XML_NodeInfo* rootTail;    // last top-level node
};

// Parses the string's characters in place; the root node, or null when
// nothing was built. Free a result with xmlFreeDoc.
tag_XML_NodeInfo* xmlParseBuff(CVString* text);
// Reads the file (see the file comment) and parses it; null when the file
// cannot be opened, is empty or yields no node.
tag_XML_NodeInfo* xmlParseFile(CVString* path);
// Frees the node, all its children and all the siblings that follow it.
void xmlFreeDoc(tag_XML_NodeInfo* node);
// True for every node that is not an element.
int xmlIsBlankNode(tag_XML_NodeInfo* node);
// The node's text when it is a text node, else null.
const unsigned short* xmlNodeListGetString(void* doc, tag_XML_NodeInfo* node, int inLine);
// Walks node and its following siblings; at the first whose text equals name
// exactly, the text of its first child (null when it has none).
const unsigned short* xmlGetProp(void* doc, tag_XML_NodeInfo* node, const unsigned short* name);
// A new node with a copy of text, appended to parent's children when parent
// is not null; null when memory runs out.
tag_XML_NodeInfo* xmlCreateXMLNode(tag_XML_NodeInfo* parent, tag_XML_NodeType type, const unsigned short* text);

// Byte-order helpers: text is always taken in the device's own order.
void V_SwapBytesn(void* data, int count);
void V_SwapBytesStepn(void* data, int count, int step);

}  // namespace _tamsu_vi

#endif  // VI_COM_UTIL_XML_VXMLPARSER_H

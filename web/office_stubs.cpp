// libodfgen reads XML with libxml2 in one place only, an equation's
// MathML, which the OpenDocument writers never insert: the page's module
// goes without libxml2, and these stand in for its two calls.
extern "C" void* xmlReadDoc(const unsigned char*, const char*, const char*, int) { return nullptr; }
extern "C" void xmlFreeDoc(void*) {}

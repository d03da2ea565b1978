#include "cldr_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

namespace cldr_translit {

namespace {

std::string attr(xmlNode* node, const char* name) {
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!v) return {};
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

bool is_element(xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

void collect(xmlNode* node, const std::string& path, const std::string& stem, std::vector<TransformSource>& out) {
    for (xmlNode* n = node; n; n = n->next) {
        if (is_element(n, "transform")) {
            TransformSource t;
            t.file = path;
            t.stem = stem;
            t.source = attr(n, "source");
            t.target = attr(n, "target");
            t.variant = attr(n, "variant");
            t.direction = attr(n, "direction");
            t.alias = attr(n, "alias");
            t.backward_alias = attr(n, "backwardAlias");
            t.internal = attr(n, "visibility") == "internal";
            for (xmlNode* c = n->children; c; c = c->next) {
                if (!is_element(c, "tRule")) continue;
                xmlChar* text = xmlNodeGetContent(c);
                if (text) {
                    t.rules += reinterpret_cast<const char*>(text);
                    xmlFree(text);
                }
                t.rules_line = static_cast<int>(xmlGetLineNo(c));
            }
            out.push_back(std::move(t));
            continue;
        }
        if (n->children) collect(n->children, path, stem, out);
    }
}

}  // namespace

bool read_transform_file(const std::string& path, std::vector<TransformSource>& out, std::string& error) {
    // The DTD is not needed; never touch the network.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!doc) {
        error = "cannot parse XML file " + path;
        return false;
    }
    std::string stem = path;
    size_t slash = stem.rfind('/');
    if (slash != std::string::npos) stem = stem.substr(slash + 1);
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".xml") == 0) stem.resize(stem.size() - 4);
    collect(xmlDocGetRootElement(doc.get()), path, stem, out);
    return true;
}

}  // namespace cldr_translit

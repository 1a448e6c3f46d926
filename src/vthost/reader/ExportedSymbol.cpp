/*
 * Maps a symbol kind to a constant lower-case word, or to "?" for a value outside the enumeration.
 */
#include "vthost/reader/ExportedSymbol.h"

namespace vthost::reader {

const char* symbolKindName(SymbolKind kind)
{
    switch (kind) {
    case SymbolKind::Function: return "function";
    case SymbolKind::Data: return "data";
    case SymbolKind::Forwarder: return "forwarder";
    case SymbolKind::Other: return "other";
    }
    return "?";
}

}  // namespace vthost::reader

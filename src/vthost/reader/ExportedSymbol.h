// A name a library exports, as both the PE and the ELF reader report it.
#pragma once

#include <cstdint>
#include <string>

namespace vthost::reader {

enum class SymbolKind {
    Function,   // code: an executable PE section, an ELF function symbol
    Data,       // a PE export into a non-executable section, an ELF object
    Forwarder,  // a PE export that names a function of another DLL
    Other,      // an ELF symbol of another type (no type, section, ...)
};

struct ExportedSymbol {
    std::string name;      // empty for a PE export by ordinal only
    SymbolKind kind = SymbolKind::Other;
    uint32_t ordinal = 0;  // PE only: the export's ordinal (base included)
};

const char* symbolKindName(SymbolKind kind);

}  // namespace vthost::reader

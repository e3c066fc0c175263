// Connects the vector model's symbol hooks to the symbol library's drawing.
#pragma once

namespace PlxSymbolDrawing {

// Point symbols and line symbols of paths are drawn through CSblLib; a null or unconnected
// library draws nothing and the path falls back to its plain line.
void InstallSymbolHooks();

} // namespace PlxSymbolDrawing

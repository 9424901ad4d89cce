import QtQuick
import Orvane

// A symbol of the host's symbol table by its system symbol name, in one colour, `size` points square.
SymbolGlyph {
    property real size: 16
    width: size
    height: size
}

#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// Reading a saved state block. The block comes from a project file anyone can send, so it is parsed by
// expat (bounded, validating) straight into a value tree, never by the framework's own XML reader.
namespace skelland::state
{
// What a state may hold; anything beyond is refused. A saved state has a root and six children. The
// limits bound the time a load takes: a property is found by a linear search.
inline constexpr int maxDepth = 32; // the root is depth 1
inline constexpr int maxElements = 2048;
inline constexpr int maxAttributes = 8192; // in the whole tree
inline constexpr int maxAttributesPerElement = 64;
inline constexpr int maxTextBytes = 16 * 1024 * 1024; // longer texts are refused unread

// Reads the framework's XML state envelope (magic number, 32-bit length, UTF-8 text, zero byte) and
// returns the value tree of its root element, or an invalid tree if the block is refused: not an
// envelope, text that is not well-formed XML (a document type declaration counts as not well-formed
// here), a property named twice, a root whose tag is not `rootType` (compared ignoring case), or a tree
// beyond the limits above. The text ends at the length field, the end of the block or the first zero
// byte, whichever comes first; anything after the root element is ignored.
juce::ValueTree parseStateBlock(const void* data, int sizeInBytes, const juce::String& rootType);

// Every child of `tree` (of any type, as the parameter state connects them) whose "id" is a parameter
// and whose "value" is not a finite number gets the parameter's current value instead, as if the value
// were missing and kept. `currentValue` returns false for an id that is not a parameter.
void replaceNonFiniteValues(juce::ValueTree& tree,
                            const std::function<bool(const juce::String& id, double& current)>& currentValue);
} // namespace skelland::state

namespace skelland::xml
{
// True if `text` (UTF-8) is a well-formed XML document that the framework's own XML reader is safe on:
// no processing instruction (the reader loops forever on one followed by text), no document type
// declaration, no element nested deeper than `maxNesting`. For XML the program does not read itself,
// such as drawings handed to the framework's SVG parser.
bool isSafeForFrameworkXmlReader(const char* text, size_t length, int maxNesting);
} // namespace skelland::xml

// The candidates of a srcset attribute ("a.jpg 480w, b.jpg 960w" or "a.jpg, b.jpg 2x"), read
// as browsers read them, and the largest of them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The largest candidate's address among those `usable` accepts, or empty when none is.
// Candidates are split at commas; an address is a run of non-space characters, so it may hold
// commas ("a,b.jpg 2x") unless they end it ("a.jpg,b.jpg 2x" is one address, "a.jpg, b.jpg"
// two). Each may have descriptors: "Nw" a width, "Nx" a pixel density, "Nh" (ignored).
// A candidate whose descriptors cannot be read (an unknown one, a second width or density, a
// width beside a density, zero or no number) is dropped, as browsers drop it.
// Largest: when any usable candidate has a width, the widest of those; else the densest,
// a candidate without a density counting as 1x. Of equals, the first.
// The value is taken as it stands: its character references are decoded by the caller.
std::string largestSrcsetCandidate(std::string_view srcset,
                                   const std::function<bool(const std::string&)>& usable);

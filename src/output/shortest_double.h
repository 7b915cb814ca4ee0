// A double as the shortest decimal that reads back as the same double, laid out as std::to_chars lays it out.
#pragma once

#include <string>

namespace batch {

// The text std::to_chars(first, last, value) gives: the fewest significant digits that read back
// as value (of those, the nearest to it), in fixed or exponent form, whichever is shorter (fixed
// on a tie; a whole number in fixed form is written exactly, as printf's %f writes it). For the
// standard libraries that lack std::to_chars for doubles (the web page's); built from printf's
// correctly rounded %e and strtod, so it needs nothing else of the library.
std::string ShortestDouble(double value);

} // namespace batch

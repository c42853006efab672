// Boost.Beast's own code, compiled once for the whole program instead of in every file that
// uses it.
#include <boost/beast/src.hpp>

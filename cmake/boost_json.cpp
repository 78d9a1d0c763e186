// Boost.JSON compiled into the program, for builds without the Boost.JSON library.
#include <boost/json/src.hpp>

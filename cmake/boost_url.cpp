// Boost.URL compiled into the program, for builds without the Boost.URL library.
#include <boost/url/src.hpp>

// Boost.JSON compiled into the fuzz targets themselves, with the sanitizers of the targets.
#include <boost/json/src.hpp>

#pragma once

#include <boost/json/array.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tds {

/// True if `text` (UTF-8) is empty or holds only white space.
bool is_blank_text(std::string_view text);

/// The window identifiers of a GetInputPropertiesListPropertyItems answer's "propertyItems", in
/// order: every "itemValue" that is not blank, as it stands. Throws, naming OBS, if an item has no
/// text value.
std::vector<std::string> listed_windows(const boost::json::array& property_items);

/// `first`, followed by each entry of `second` that the result does not hold yet.
std::vector<std::string> merge_window_lists(std::vector<std::string> first,
                                            const std::vector<std::string>& second);

}  // namespace tds

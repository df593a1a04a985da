#pragma once

#include <string>
#include <string_view>

namespace support
{
	// The short form of a source path for display: normalised, with forward slashes, and
	// cut after the leftmost path component named exactly "include" or "src".
	std::string trim_source_path(std::string_view a_file_name);
}

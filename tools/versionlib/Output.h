#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>
#include <span>
#include <string>

#include "Errors.h"

namespace versionlib
{
	// The JSON documents of --json keep their fields in the order of the text.
	using json = nlohmann::ordered_json;

	// One document, indented, then a line end. Bytes that are not UTF-8 (a path, a label)
	// are replaced rather than refused.
	inline void print_json(std::ostream& a_out, const json& a_document)
	{
		a_out << a_document.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
	}

	// Runs a_each on every path; a file that fails is reported on a_err and the others still
	// run. The greatest exit code of all.
	template <class Each>
	int for_each_file(std::span<const std::string> a_paths, std::ostream& a_err, Each a_each)
	{
		auto code = exit_ok;
		for (const auto& path : a_paths) {
			try {
				code = std::max(code, a_each(path));
			} catch (const file_error& e) {
				a_err << "versionlib: " << e.what() << '\n';
				code = std::max(code, exit_bad_file);
			}
		}
		return code;
	}
}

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

	// The spaces of one level of a document's indentation.
	inline constexpr std::size_t json_indent = 2;

	// A value as print_json lays it out, a_depth levels deep in a document that is written a
	// part at a time. Bytes that are not UTF-8 (a path, a label) are replaced rather than
	// refused.
	inline std::string json_text(const json& a_value, std::size_t a_depth = 0)
	{
		const auto text = a_value.dump(static_cast<int>(json_indent), ' ', false, json::error_handler_t::replace);
		// The text breaks lines only between the parts of a value: strings escape theirs.
		std::string nested;
		for (const auto c : text) {
			nested += c;
			if (c == '\n') {
				nested.append(a_depth * json_indent, ' ');
			}
		}
		return nested;
	}

	// One document, indented, then a line end.
	inline void print_json(std::ostream& a_out, const json& a_document)
	{
		a_out << json_text(a_document) << '\n';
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

#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "Errors.h"
#include "Text.h"

namespace versionlib
{
	// The JSON documents of --json keep their fields in the order of the text.
	using json = nlohmann::ordered_json;

	// An offset as a number, one below the module's base negative (from_base).
	inline json offset_json(std::uint64_t a_offset)
	{
		return from_base(a_offset) < 0 ? json(from_base(a_offset)) : json(a_offset);
	}

	// The spaces of one level of a document's indentation.
	inline constexpr std::size_t json_indent = 2;

	// The spaces that indent a line a_depth levels deep.
	inline std::string json_indentation(std::size_t a_depth)
	{
		return std::string(a_depth * json_indent, ' ');
	}

	// A value as print_json lays it out, a_depth levels deep in a document that is written a
	// part at a time. Bytes that are not UTF-8 (a path, a label) are replaced rather than
	// refused.
	inline std::string json_text(const json& a_value, std::size_t a_depth = 0)
	{
		const auto text = a_value.dump(static_cast<int>(json_indent), ' ', false, json::error_handler_t::replace);
		if (a_depth == 0) {
			return text;
		}
		// The text breaks lines only between the parts of a value: strings escape theirs.
		const auto  indentation = json_indentation(a_depth);
		std::string nested;
		std::size_t from = 0;
		for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
			nested.append(text, from, end + 1 - from).append(indentation);
			from = end + 1;
		}
		return nested.append(text, from);
	}

	// One document, indented, then a line end.
	inline void print_json(std::ostream& a_out, const json& a_document)
	{
		a_out << json_text(a_document) << '\n';
	}

	// An array or object of a document written a part at a time, laid out as print_json lays
	// out the whole, so that a part of millions of elements is never held: each is made when
	// its turn comes. A nested writer must finish before the one that made it goes on.
	class JsonWriter
	{
	public:
		static JsonWriter array(std::ostream& a_out, std::size_t a_depth = 0) { return { a_out, '[', ']', a_depth }; }
		static JsonWriter object(std::ostream& a_out, std::size_t a_depth = 0) { return { a_out, '{', '}', a_depth }; }

		void element(const json& a_value) { next() << json_text(a_value, _depth + 1); }
		void field(std::string_view a_key, const json& a_value) { name(a_key) << json_text(a_value, _depth + 1); }

		[[nodiscard]] JsonWriter object_element()
		{
			next();
			return object(_out, _depth + 1);
		}

		[[nodiscard]] JsonWriter array_field(std::string_view a_key)
		{
			name(a_key);
			return array(_out, _depth + 1);
		}

		void finish()
		{
			if (_empty) {
				_out << _open;
			} else {
				_out << '\n'
					 << json_indentation(_depth);
			}
			_out << _close;
		}

	private:
		JsonWriter(std::ostream& a_out, char a_open, char a_close, std::size_t a_depth) :
			_out(a_out), _open(a_open), _close(a_close), _depth(a_depth)
		{}

		// Opens the value before its first part, or ends the part before.
		std::ostream& next()
		{
			if (_empty) {
				_out << _open;
			} else {
				_out << ',';
			}
			_empty = false;
			return _out << '\n'
						<< json_indentation(_depth + 1);
		}

		std::ostream& name(std::string_view a_key) { return next() << json_text(a_key) << ": "; }

		std::ostream& _out;
		char          _open;
		char          _close;
		std::size_t   _depth;
		bool          _empty{ true };
	};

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

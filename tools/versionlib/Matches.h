#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Library.h"
#include "Output.h"

namespace versionlib
{
	// One side of a pair as lookup and offset show it.
	struct Column
	{
		std::uint64_t REL::database::entry_t::*member;
		std::string (*format)(std::uint64_t);
		json (*to_json)(std::uint64_t);
		std::string_view name;
		std::string_view json_key;    // of one
		std::string_view json_found;  // of those an entry holds for the other column's key
	};

	extern const Column id_column;
	extern const Column offset_column;

	// Where print_matches puts what it finds: lines after a prefix, or a JSON array.
	struct Matches
	{
		std::ostream& out;
		std::string   prefix;
		json*         document{ nullptr };
	};

	// Prints "KEY VALUE" for every entry that has a key, in the order of the keys; a key
	// that no entry has, or that several have, is reported on a_err. Returns exit_bad_file
	// when a key has none.
	int print_matches(const Library& a_library, const std::vector<std::uint64_t>& a_keys, Column a_key, Column a_value, const Matches& a_matches, std::ostream& a_err);
}

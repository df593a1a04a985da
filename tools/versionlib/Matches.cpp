/*
 * Looks up keys in a library's entries and reports what stands beside them. A Column bundles an
 * entry member with its formatting and its names, so the same search runs from ID to offset or,
 * with the columns swapped, the other way. Matches go either to the text stream or to the JSON
 * document, while notes on missing and repeated keys go to the error stream in both cases.
 */
#include "Matches.h"

#include <fmt/format.h>

#include <algorithm>

#include "Errors.h"
#include "Text.h"

namespace versionlib
{
	namespace
	{
		using REL::database::entry_t;

		std::string format_id(std::uint64_t a_id)
		{
			return std::to_string(a_id);
		}

		json id_json(std::uint64_t a_id)
		{
			return a_id;
		}

		// Why no entry has the key: in format 5 an ID names a slot, which holds 0 or is past
		// the last one.
		std::string describe_missing(const Library& a_library, Column a_key, std::uint64_t a_value)
		{
			if (!a_library.has_slots()) {
				return fmt::format("no entry has the {} {}", a_key.name, a_key.format(a_value));
			}
			if (a_key.member == &entry_t::offset) {
				return fmt::format("no slot holds the offset {}", a_key.format(a_value));
			}
			if (a_value < a_library.header.entry_count) {
				return fmt::format("slot {} holds 0: the ID {} does not exist in this build", a_value, a_value);
			}
			return fmt::format("no ID {}: the file's {} slots end before it", a_value, a_library.header.entry_count);
		}
	}

	const Column id_column{ &entry_t::id, format_id, id_json, "ID", "id", "ids" };
	const Column offset_column{ &entry_t::offset, format_offset, offset_json, "offset", "offset", "offsets" };

	int print_matches(const Library& a_library, const std::vector<std::uint64_t>& a_keys, Column a_key, Column a_value, const Matches& a_matches, std::ostream& a_err)
	{
		auto sorted = a_library.entries;
		// The binary search below needs this same plain order of the member. Being stable, the
		// sort keeps entries with equal keys in file order.
		std::ranges::stable_sort(sorted, {}, a_key.member);
		auto code = exit_ok;
		for (const auto key : a_keys) {
			const auto [first, last] = std::equal_range(sorted.begin(), sorted.end(), key, KeyOrder{ a_key.member });
			if (first == last) {
				a_err << fmt::format("versionlib: {}: {}\n", a_library.path, describe_missing(a_library, a_key, key));
				// One missing key decides the result, but the keys after it are still looked up. A
				// repeated key is only noted.
				code = exit_bad_file;
			} else if (last - first > 1) {
				a_err << fmt::format("versionlib: {}: {} entries have the {} {}\n", a_library.path, last - first, a_key.name, a_key.format(key));
			}
			if (a_matches.document) {
				// A missing key still gets its object, with an empty array.
				json found = json::array();
				for (auto it = first; it != last; ++it) {
					found.push_back(a_value.to_json((*it).*a_value.member));
				}
				a_matches.document->push_back({ { a_key.json_key, a_key.to_json(key) }, { a_value.json_found, std::move(found) } });
			}
			for (auto it = first; it != last && !a_matches.document; ++it) {
				a_matches.out << a_matches.prefix << a_key.format(key) << ' ' << a_value.format((*it).*a_value.member) << '\n';
			}
		}
		return code;
	}
}

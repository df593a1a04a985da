#include "Diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Errors.h"
#include "Library.h"
#include "Output.h"
#include "Text.h"

namespace versionlib
{
	namespace
	{
		using REL::database::entry_t;

		enum class kind
		{
			same,
			moved,
			added,
			removed,
			absent  // in neither file; only an ID asked about
		};

		constexpr std::array kind_names{ "same", "moved", "added", "removed", "absent" };

		std::string_view name_of(kind a_kind)
		{
			return kind_names[static_cast<std::size_t>(a_kind)];
		}

		// The entries of one ID in each file, sorted by offset: spans of the sorted tables.
		struct Change
		{
			std::uint64_t            id{ 0 };
			std::span<const entry_t> before;
			std::span<const entry_t> after;

			[[nodiscard]] kind what() const
			{
				if (before.empty()) {
					return after.empty() ? kind::absent : kind::added;
				}
				if (after.empty()) {
					return kind::removed;
				}
				return std::ranges::equal(before, after, {}, &entry_t::offset, &entry_t::offset) ? kind::same : kind::moved;
			}
		};

		// Sorts the table in place: a copy would double what diff holds of each file.
		std::vector<entry_t> sorted_pairs(std::vector<entry_t> a_entries)
		{
			std::ranges::sort(a_entries, [](const entry_t& a_left, const entry_t& a_right) {
				return a_left.id != a_right.id ? a_left.id < a_right.id : a_left.offset < a_right.offset;
			});
			return a_entries;
		}

		// The entries of a_id in a_entries, sorted by ID then offset.
		std::span<const entry_t> entries_of(const std::vector<entry_t>& a_entries, std::uint64_t a_id)
		{
			const auto [first, last] = std::equal_range(a_entries.begin(), a_entries.end(), a_id, KeyOrder{ &entry_t::id });
			return { first, last };
		}

		// The next ID's entries of a_entries, sorted by ID then offset, from a_at on.
		std::span<const entry_t> take_entries(const std::vector<entry_t>& a_entries, std::size_t& a_at, std::uint64_t a_id)
		{
			const auto first = a_at;
			while (a_at < a_entries.size() && a_entries[a_at].id == a_id) {
				++a_at;
			}
			return std::span{ a_entries }.subspan(first, a_at - first);
		}

		// Calls a_visit with every ID of either file, in ID order.
		template <class Visit>
		void walk(const std::vector<entry_t>& a_old, const std::vector<entry_t>& a_new, Visit a_visit)
		{
			std::size_t i = 0;
			std::size_t j = 0;
			while (i < a_old.size() || j < a_new.size()) {
				const auto id = j == a_new.size() || (i < a_old.size() && a_old[i].id < a_new[j].id) ? a_old[i].id : a_new[j].id;
				const auto before = take_entries(a_old, i, id);
				a_visit(Change{ id, before, take_entries(a_new, j, id) });
			}
		}

		std::vector<std::uint64_t> offsets(std::span<const entry_t> a_entries)
		{
			std::vector<std::uint64_t> offsets;
			offsets.reserve(a_entries.size());
			for (const auto& entry : a_entries) {
				offsets.push_back(entry.offset);
			}
			return offsets;
		}

		std::string join_offsets(std::span<const entry_t> a_entries)
		{
			std::string text;
			for (const auto& entry : a_entries) {
				if (!text.empty()) {
					text += ',';
				}
				text += format_offset(entry.offset);
			}
			return text;
		}

		std::string describe(const Change& a_change, kind a_kind)
		{
			switch (a_kind) {
			case kind::same:
			case kind::removed:
				return fmt::format("{} {} {}", name_of(a_kind), a_change.id, join_offsets(a_change.before));
			case kind::added:
				return fmt::format("{} {} {}", name_of(a_kind), a_change.id, join_offsets(a_change.after));
			case kind::moved:
				return fmt::format("{} {} {} {}", name_of(a_kind), a_change.id, join_offsets(a_change.before), join_offsets(a_change.after));
			case kind::absent:
				break;
			}
			return fmt::format("{} {}", name_of(a_kind), a_change.id);
		}

		json to_json(const Change& a_change, kind a_kind)
		{
			return { { "id", a_change.id }, { "change", name_of(a_kind) }, { "old_offsets", offsets(a_change.before) }, { "new_offsets", offsets(a_change.after) } };
		}

		// What the report holds: every change, or the IDs asked about, or counts only.
		class Report
		{
		public:
			Report(const Arguments& a_args, std::ostream& a_out) :
				_out(a_out), _summary(a_args.given("--summary")), _json(a_args.given("--json"))
			{}

			void add(const Change& a_change, kind a_what, bool a_asked)
			{
				++_counts[static_cast<std::size_t>(a_what)];
				_differ = _differ || a_what != kind::same;
				if (_summary || (a_what == kind::same && !a_asked)) {
					return;
				}
				if (_json) {
					_changes.push_back(to_json(a_change, a_what));
				} else {
					_out << describe(a_change, a_what) << '\n';
				}
			}

			int finish(const Library& a_old, const Library& a_new, bool a_asked)
			{
				if (_json) {
					json document{ { "old", a_old.path }, { "new", a_new.path }, { "differ", _differ } };
					document["counts"] = counts(a_asked);
					if (!_summary) {
						document["changes"] = std::move(_changes);
					}
					print_json(_out, document);
				} else if (_summary) {
					const auto counted = counts(a_asked);
					for (const auto& [name, count] : counted.items()) {
						_out << fmt::format("{:<8}{}\n", name, count.get<std::size_t>());
					}
				}
				return _differ ? exit_different : exit_ok;
			}

		private:
			json counts(bool a_asked) const
			{
				json counted = json::object();
				for (std::size_t i = 0; i < kind_names.size(); ++i) {
					if (a_asked || static_cast<kind>(i) != kind::absent) {
						counted[kind_names[i]] = _counts[i];
					}
				}
				return counted;
			}

			std::ostream&                              _out;
			bool                                       _summary;
			bool                                       _json;
			bool                                       _differ{ false };
			std::array<std::size_t, kind_names.size()> _counts{};
			json                                       _changes = json::array();
		};

		// The IDs of --ids, or one a line from standard input when it names none.
		std::vector<std::uint64_t> asked_ids(const Arguments& a_args)
		{
			auto texts = a_args.options.find("--ids")->second;
			if (texts.empty()) {
				for (std::string line; std::getline(std::cin, line);) {
					if (const auto word = trim(line); !word.empty()) {
						texts.emplace_back(word);
					}
				}
			}
			return parse_all(texts, "an ID", parse_id);
		}
	}

	int diff(const Arguments& a_args, std::ostream& a_out, std::ostream&)
	{
		const auto asked = a_args.given("--ids");
		const auto ids = asked ? asked_ids(a_args) : std::vector<std::uint64_t>{};
		auto       older = load_library(a_args.operands[0]);
		auto       newer = load_library(a_args.operands[1]);
		if (older.header.format != newer.header.format) {
			throw file_error(fmt::format("{} is format {} and {} is format {}: their IDs are different numberings, so the files cannot be compared",
				older.path, older.header.format, newer.path, newer.header.format));
		}
		const auto before = sorted_pairs(std::move(older.entries));
		const auto after = sorted_pairs(std::move(newer.entries));
		Report     report{ a_args, a_out };
		if (asked) {
			// An ID asked again is not compared again: one ID can have millions of entries.
			std::unordered_map<std::uint64_t, kind> known;
			for (const auto id : ids) {
				const Change change{ id, entries_of(before, id), entries_of(after, id) };
				const auto [found, fresh] = known.try_emplace(id, kind::absent);
				if (fresh) {
					found->second = change.what();
				}
				report.add(change, found->second, true);
			}
		} else {
			walk(before, after, [&](const Change& a_change) { report.add(a_change, a_change.what(), false); });
		}
		return report.finish(older, newer, asked);
	}
}

#include "Diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <string>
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

		// The offsets of one ID in each file.
		struct Change
		{
			std::uint64_t              id{ 0 };
			std::vector<std::uint64_t> before;
			std::vector<std::uint64_t> after;

			[[nodiscard]] kind what() const
			{
				if (before.empty()) {
					return after.empty() ? kind::absent : kind::added;
				}
				if (after.empty()) {
					return kind::removed;
				}
				return before == after ? kind::same : kind::moved;
			}
		};

		std::vector<entry_t> sorted_pairs(std::vector<entry_t> a_entries)
		{
			std::ranges::sort(a_entries, [](const entry_t& a_left, const entry_t& a_right) {
				return a_left.id != a_right.id ? a_left.id < a_right.id : a_left.offset < a_right.offset;
			});
			return a_entries;
		}

		// The offsets of a_id in a_entries, sorted by ID then offset.
		std::vector<std::uint64_t> offsets_of(const std::vector<entry_t>& a_entries, std::uint64_t a_id)
		{
			std::vector<std::uint64_t> offsets;
			for (auto [it, last] = std::equal_range(a_entries.begin(), a_entries.end(), a_id, KeyOrder{ &entry_t::id }); it != last; ++it) {
				offsets.push_back(it->offset);
			}
			return offsets;
		}

		// The next ID's offsets from a_entries, sorted by ID then offset, from a_at on.
		void take_offsets(const std::vector<entry_t>& a_entries, std::size_t& a_at, std::uint64_t a_id, std::vector<std::uint64_t>& a_offsets)
		{
			a_offsets.clear();
			for (; a_at < a_entries.size() && a_entries[a_at].id == a_id; ++a_at) {
				a_offsets.push_back(a_entries[a_at].offset);
			}
		}

		// Calls a_visit with every ID of either file, in ID order, one Change reused for all.
		template <class Visit>
		void walk(const std::vector<entry_t>& a_old, const std::vector<entry_t>& a_new, Visit a_visit)
		{
			Change      change;
			std::size_t i = 0;
			std::size_t j = 0;
			while (i < a_old.size() || j < a_new.size()) {
				change.id = j == a_new.size() || (i < a_old.size() && a_old[i].id < a_new[j].id) ? a_old[i].id : a_new[j].id;
				take_offsets(a_old, i, change.id, change.before);
				take_offsets(a_new, j, change.id, change.after);
				a_visit(change);
			}
		}

		std::string join_offsets(const std::vector<std::uint64_t>& a_offsets)
		{
			std::string text;
			for (const auto offset : a_offsets) {
				text += (text.empty() ? "" : ",") + format_offset(offset);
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
			return { { "id", a_change.id }, { "change", name_of(a_kind) }, { "old_offsets", a_change.before }, { "new_offsets", a_change.after } };
		}

		// What the report holds: every change, or the IDs asked about, or counts only.
		class Report
		{
		public:
			Report(const Arguments& a_args, std::ostream& a_out) :
				_out(a_out), _summary(a_args.given("--summary")), _json(a_args.given("--json"))
			{}

			void add(const Change& a_change, bool a_asked)
			{
				const auto what = a_change.what();
				++_counts[static_cast<std::size_t>(what)];
				_differ = _differ || what != kind::same;
				if (_summary || (what == kind::same && !a_asked)) {
					return;
				}
				if (_json) {
					_changes.push_back(to_json(a_change, what));
				} else {
					_out << describe(a_change, what) << '\n';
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
		const auto older = load_library(a_args.operands[0]);
		const auto newer = load_library(a_args.operands[1]);
		if (older.header.format != newer.header.format) {
			throw file_error(fmt::format("{} is format {} and {} is format {}: their IDs are different numberings, so the files cannot be compared",
				older.path, older.header.format, newer.path, newer.header.format));
		}
		const auto before = sorted_pairs(older.entries);
		const auto after = sorted_pairs(newer.entries);
		Report     report{ a_args, a_out };
		if (asked) {
			for (const auto id : ids) {
				report.add({ id, offsets_of(before, id), offsets_of(after, id) }, true);
			}
		} else {
			walk(before, after, [&](const Change& a_change) { report.add(a_change, false); });
		}
		return report.finish(older, newer, asked);
	}
}

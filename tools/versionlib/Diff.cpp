#include "Diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Errors.h"
#include "Library.h"
#include "LineReader.h"
#include "Output.h"
#include "Numbers.h"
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

		json offsets(std::span<const entry_t> a_entries)
		{
			auto offsets = json::array();
			for (const auto& entry : a_entries) {
				offsets.push_back(offset_json(entry.offset));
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

		// How many IDs each kind of change has.
		class Counts
		{
		public:
			void add(kind a_kind) { ++_of[static_cast<std::size_t>(a_kind)]; }

			[[nodiscard]] bool differ() const
			{
				return std::ranges::any_of(std::span{ _of }.subspan(1), [](std::size_t a_count) { return a_count != 0; });
			}

			// Absent only where IDs were asked about.
			[[nodiscard]] json as_json(bool a_asked) const
			{
				json counted = json::object();
				for (std::size_t i = 0; i < kind_names.size(); ++i) {
					if (a_asked || static_cast<kind>(i) != kind::absent) {
						counted[kind_names[i]] = _of[i];
					}
				}
				return counted;
			}

		private:
			static_assert(static_cast<std::size_t>(kind::same) == 0, "every kind after same is a difference");
			std::array<std::size_t, kind_names.size()> _of{};
		};

		// Far longer than an ID with blanks around it: a longer line of standard input is
		// refused rather than held.
		constexpr std::size_t longest_id_line = 4096;

		// The IDs of standard input, one a line.
		std::vector<std::uint64_t> ids_from_input()
		{
			std::vector<std::string> words;
			for (LineReader lines{ std::cin, longest_id_line }; lines.next();) {
				if (lines.too_long()) {
					throw usage_error(fmt::format("standard input:{}: a line of more than {} bytes is not an ID", lines.number(), longest_id_line));
				}
				if (const auto word = trim(lines.text()); !word.empty()) {
					words.emplace_back(word);
				}
			}
			return parse_each(words, "an ID", parse_id);
		}

		// The two files' tables, sorted by ID then offset, and what is asked of them.
		class Comparison
		{
		public:
			Comparison(std::vector<entry_t> a_old, std::vector<entry_t> a_new, std::optional<std::vector<std::uint64_t>> a_asked) :
				_old(sorted_pairs(std::move(a_old))), _new(sorted_pairs(std::move(a_new))), _asked(std::move(a_asked))
			{}

			[[nodiscard]] bool asked() const { return _asked.has_value(); }

			// Whether the report shows a change: a same ID only when it was asked about.
			[[nodiscard]] bool shown(kind a_kind) const { return asked() || a_kind != kind::same; }

			// Calls a_each with every change and its kind: those of the IDs asked about, in
			// their order, or those of every ID of either file, in ID order.
			template <class Each>
			void for_each(Each a_each) const
			{
				if (!_asked) {
					walk(_old, _new, [&](const Change& a_change) { a_each(a_change, a_change.what()); });
					return;
				}
				// An ID asked again is not compared again: one ID can have millions of entries.
				std::unordered_map<std::uint64_t, kind> known;
				for (const auto id : *_asked) {
					const Change change{ id, entries_of(_old, id), entries_of(_new, id) };
					const auto [found, fresh] = known.try_emplace(id, kind::absent);
					if (fresh) {
						found->second = change.what();
					}
					a_each(change, found->second);
				}
			}

		private:
			std::vector<entry_t>                      _old;
			std::vector<entry_t>                      _new;
			std::optional<std::vector<std::uint64_t>> _asked;
		};

		// The document of diff --json: its changes are written as they are met, after the
		// counts of a first walk.
		void write_json(std::ostream& a_out, const Comparison& a_comparison, const Counts& a_counts, const Library& a_old, const Library& a_new, bool a_summary)
		{
			auto document = JsonWriter::object(a_out);
			document.field("old", a_old.path);
			document.field("new", a_new.path);
			document.field("differ", a_counts.differ());
			document.field("counts", a_counts.as_json(a_comparison.asked()));
			if (!a_summary) {
				auto changes = document.array_field("changes");
				a_comparison.for_each([&](const Change& a_change, kind a_kind) {
					if (a_comparison.shown(a_kind)) {
						changes.element(to_json(a_change, a_kind));
					}
				});
				changes.finish();
			}
			document.finish();
			a_out << '\n';
		}

		class Diff final : public Command
		{
		public:
			explicit Diff(CLI::App& a_program) :
				Command(a_program, "diff", "the IDs that one file adds, removes and moves against another",
					"Prints \"added ID OFFSET\", \"removed ID OFFSET\" and \"moved ID OLD-OFFSET\n"
					"NEW-OFFSET\", in ID order. With --ids, only those IDs, in the order given, each\n"
					"also when it is the same (\"same ID OFFSET\") or in neither file (\"absent ID\");\n"
					"--ids without IDs reads them from standard input, one a line of at most 4096\n"
					"bytes. --summary prints the counts only. Both files must be of one format: the\n"
					"IDs of formats 2 and 5 are different numberings. diff needs at most 18 times\n"
					"the two files' sizes in memory.\n"
					"Exit codes, as diff(1): 0 the files hold the same pairs (with --ids: for those\n"
					"IDs), 1 they differ, 2 trouble.\n")
			{
				operand("OLD", "an address-library file", _old);
				operand("NEW", "an address-library file", _new);
				list_option("--ids", "ID...", "only these IDs (none given: from standard input)", [this](const std::vector<std::string>& a_words) { take_ids(a_words); });
				flag("--summary", "the counts only", _summary);
				json_flag(_json);
			}

			int run(std::ostream& a_out, std::ostream& a_err) const override;

			[[nodiscard]] const std::string& first_file() const noexcept override { return _old; }
			[[nodiscard]] int                trouble() const noexcept override { return exit_trouble; }

		private:
			// CLI11 gives --ids without values one empty value.
			void take_ids(const std::vector<std::string>& a_words)
			{
				std::vector<std::string> words = a_words;
				std::erase(words, "");
				_ids = parse_each(words, "an ID", parse_id);
			}

			std::string                               _old;
			std::string                               _new;
			std::optional<std::vector<std::uint64_t>> _ids;  // --ids; none given, they come from standard input
			bool                                      _summary{ false };
			bool                                      _json{ false };
		};

		int Diff::run(std::ostream& a_out, std::ostream&) const
		{
			auto ids = _ids && _ids->empty() ? std::optional{ ids_from_input() } : _ids;
			auto older = load_library(_old);
			auto newer = load_library(_new);
			if (older.header.format != newer.header.format) {
				throw file_error(fmt::format("{} is format {} and {} is format {}: their IDs are different numberings, so the files cannot be compared",
					older.path, older.header.format, newer.path, newer.header.format));
			}
			const Comparison comparison{ std::move(older.entries), std::move(newer.entries), std::move(ids) };
			Counts           counts;
			comparison.for_each([&](const Change&, kind a_kind) { counts.add(a_kind); });
			if (_json) {
				write_json(a_out, comparison, counts, older, newer, _summary);
			} else if (_summary) {
				const auto counted = counts.as_json(comparison.asked());
				for (const auto& [name, count] : counted.items()) {
					a_out << fmt::format("{:<8}{}\n", name, count.get<std::size_t>());
				}
			} else {
				comparison.for_each([&](const Change& a_change, kind a_kind) {
					if (comparison.shown(a_kind)) {
						a_out << describe(a_change, a_kind) << '\n';
					}
				});
			}
			return counts.differ() ? exit_different : exit_ok;
		}
	}

	std::unique_ptr<Command> add_diff(CLI::App& a_program)
	{
		return std::make_unique<Diff>(a_program);
	}
}

// verify walks the entries of format 2 one at a time so that it can go on after a problem
// and name each entry's byte position. Each step still decodes with the shared decoder: a
// leading absolute entry carries the previous ID and offset into a fresh decode of two
// entries. The slots of format 5 are read whole by the shared reader.
//
// A file can have a problem for every entry, and a byte can be an entry. So the first
// walk only counts the problems and keeps what a later one cannot find again (which
// entry repeats which); the texts are made by a second walk, one at a time, as they are
// shown.
#include "Verify.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "Library.h"
#include "Text.h"

namespace versionlib
{
	namespace
	{
		using REL::database::entry_t;
		using REL::database::header_t;
		using REL::database::istream_t;
		namespace type_byte = REL::database::type_byte;

		// Type 0x00: an 8-byte ID and an 8-byte offset, both taken as they are.
		constexpr std::uint8_t  absolute_type = 0x00;
		constexpr std::size_t   carrier_size = 1 + 2 * sizeof(std::uint64_t);
		constexpr std::size_t   longest_entry = widest_entry;
		constexpr std::size_t   version_words = 4;
		constexpr std::uint32_t version_part_mask = 0xFFFF;

		constexpr std::uint64_t format_at = 0;
		constexpr std::uint64_t version_at = 4;
		constexpr std::uint64_t label_length_at = 20;
		constexpr std::uint64_t slot_count_at = 0x5C;

		// The kinds of problem that one file can have once for each entry, in the order of
		// their "... and K more" lines.
		constexpr std::string_view repeated_id = "ID again";
		constexpr std::string_view repeated_offset = "offset again";
		constexpr std::string_view outside_image = "offset outside the image";

		// Entry and slot numbers fit 32 bits: the header counts them in 32 bits.
		using Index = std::uint32_t;
		constexpr Index no_index = std::numeric_limits<Index>::max();

		Problem error(std::optional<std::uint64_t> a_at, std::optional<std::size_t> a_entry, std::string a_text)
		{
			return { a_at, a_entry, Problem::severity::error, std::move(a_text) };
		}

		Problem warning(std::optional<std::uint64_t> a_at, std::string a_text)
		{
			return { a_at, std::nullopt, Problem::severity::warning, std::move(a_text) };
		}

		// The entries or slots whose key an entry before them already has: for each, the
		// first entry of that key. Of the repeats in the order of the keys, a_kept are
		// kept; all are counted.
		struct Repeats
		{
			std::vector<Index> first_of;  // by entry; no_index where none is kept, empty when none is
			std::size_t        count{ 0 };

			[[nodiscard]] std::optional<Index> first(std::size_t a_index) const
			{
				return first_of.empty() || first_of[a_index] == no_index ? std::nullopt : std::optional{ first_of[a_index] };
			}
		};

		// a_keys by entry; a key of 0 takes no part where a_zero_absent says so (a format-5
		// slot that holds 0 holds no offset).
		template <class Key>
		Repeats find_repeats(std::span<const Key> a_keys, bool a_zero_absent, std::size_t a_kept)
		{
			std::vector<Index> order;
			order.reserve(a_keys.size());
			for (std::size_t i = 0; i < a_keys.size(); ++i) {
				if (!a_zero_absent || a_keys[i] != 0) {
					order.push_back(static_cast<Index>(i));
				}
			}
			std::ranges::sort(order, [&](Index a_left, Index a_right) { return a_keys[a_left] != a_keys[a_right] ? a_keys[a_left] < a_keys[a_right] : a_left < a_right; });
			Repeats     repeats;
			std::size_t first = 0;
			for (std::size_t i = 1; i < order.size(); ++i) {
				if (a_keys[order[first]] != a_keys[order[i]]) {
					first = i;
					continue;
				}
				if (++repeats.count <= a_kept) {
					if (repeats.first_of.empty()) {
						repeats.first_of.assign(a_keys.size(), no_index);
					}
					repeats.first_of[order[i]] = order[first];
				}
			}
			return repeats;
		}

		// The byte positions of format 2's entries in about 2 bytes each: every 64th in full,
		// the others as their distance from it (at most 63 entries of 17 bytes).
		class Positions
		{
		public:
			void reserve(std::size_t a_count)
			{
				_distances.reserve(a_count);
				_bases.reserve(a_count / per_base + 1);
			}

			void push(std::uint64_t a_at)
			{
				if (_distances.size() % per_base == 0) {
					_bases.push_back(a_at);
				}
				_distances.push_back(static_cast<std::uint16_t>(a_at - _bases.back()));
			}

			[[nodiscard]] std::uint64_t operator[](std::size_t a_index) const { return _bases[a_index / per_base] + _distances[a_index]; }

		private:
			static constexpr std::size_t per_base = 64;

			std::vector<std::uint64_t> _bases;
			std::vector<std::uint16_t> _distances;
		};

		// The first kept of a kind that can repeat for every entry, in the order they are met.
		class KindCounter
		{
		public:
			explicit KindCounter(std::size_t a_kept) :
				_kept(a_kept)
			{}

			bool kept() { return ++_seen <= _kept; }

		private:
			std::size_t _kept;
			std::size_t _seen{ 0 };
		};

		struct Decoded
		{
			entry_t       entry;
			std::uint64_t size{ 0 };
		};

		// The entry at the start of a_rest after a_previous, and how many bytes it took.
		// Throws REL::database::read_error when the bytes end inside it.
		Decoded decode_one(entry_t a_previous, std::span<const std::byte> a_rest, std::uint8_t a_type, const header_t& a_header)
		{
			std::array<std::byte, carrier_size + longest_entry> bytes{};
			bytes[0] = std::byte{ absolute_type };
			for (std::size_t i = 0; i < sizeof(std::uint64_t); ++i) {
				bytes[1 + i] = static_cast<std::byte>(a_previous.id >> (8 * i));
				bytes[1 + sizeof(std::uint64_t) + i] = static_cast<std::byte>(a_previous.offset >> (8 * i));
			}
			const auto size = std::min(a_rest.size(), longest_entry);
			std::copy_n(a_rest.begin(), size, bytes.begin() + carrier_size);
			bytes[carrier_size] = std::byte{ a_type };

			istream_t              in{ std::span<const std::byte>{ bytes.data(), carrier_size + size } };
			std::array<entry_t, 2> pair;
			REL::database::unpack_entries(in, a_header, pair);
			return { pair[1], in.position() - carrier_size };
		}

		// One format-2 entry as a walk meets it.
		struct Step
		{
			std::size_t   index{ 0 };
			std::uint64_t at{ 0 };
			entry_t       entry;
			bool          scaled_under_0{ false };  // read as if unscaled
		};

		// Where a walk stopped: after every entry, or at the problem after which the
		// entries can no longer be told apart.
		struct Ending
		{
			std::size_t            decoded{ 0 };
			std::optional<Problem> problem;
		};

		// Walks the entries of format 2 from a_at; every walk of one file meets the same ones.
		template <class Visit>
		Ending walk_entries(std::span<const std::byte> a_file, std::uint64_t a_file_size, const header_t& a_header, std::uint64_t a_at, Visit a_visit)
		{
			entry_t previous{};
			for (std::size_t i = 0; i < a_header.entry_count; ++i) {
				if (a_at == a_file.size()) {
					return { i, error(a_at, std::nullopt, fmt::format("the file ends after {} of its {} entries", i, a_header.entry_count)) };
				}
				auto type = static_cast<std::uint8_t>(a_file[static_cast<std::size_t>(a_at)]);
				if (type_byte::is_unhandled(type)) {
					return { i, error(a_at, i, fmt::format("type 0x{:02X} has bit 3 set: unhandled type; the entries after it cannot be decoded", type)) };
				}
				const auto scaled_under_0 = type_byte::is_scaled(type) && a_header.offset_unit == 0;
				if (scaled_under_0) {
					type = static_cast<std::uint8_t>(type & ~type_byte::scaled_bit);
				}
				try {
					const auto decoded = decode_one(previous, a_file.subspan(static_cast<std::size_t>(a_at)), type, a_header);
					a_visit(Step{ i, a_at, decoded.entry, scaled_under_0 });
					previous = decoded.entry;
					a_at += decoded.size;
				} catch (const REL::database::read_error&) {
					return { i, error(a_at, i, "the file ends inside this entry") };
				}
			}
			if (a_at < a_file_size) {
				return { a_header.entry_count, warning(a_at, fmt::format("{} bytes after the last entry are never read", a_file_size - a_at)) };
			}
			return { a_header.entry_count, std::nullopt };
		}

		struct HeaderFacts
		{
			header_t      header;
			std::uint64_t end{ 0 };
		};

		// The header as the plug-in reads it, or nothing when the plug-in would refuse it.
		std::optional<HeaderFacts> check_header(std::span<const std::byte> a_file, std::vector<Problem>& a_problems)
		{
			istream_t in{ a_file };
			try {
				if (const auto format = in.read<std::uint32_t>(); format != REL::database::format_2 && format != REL::database::format_5) {
					a_problems.push_back(error(format_at, std::nullopt, fmt::format("format {}; only formats {} and {} are read", format, REL::database::format_2, REL::database::format_5)));
					return std::nullopt;
				}
				const auto words = in.read_version_words();
				for (std::size_t i = 0; i < version_words; ++i) {
					if (words[i] > version_part_mask) {
						a_problems.push_back(warning(version_at + 4 * i, fmt::format("version word 0x{:X}: only its low 16 bits count ({})", words[i], words[i] & version_part_mask)));
					}
				}
				istream_t   whole{ a_file };
				HeaderFacts facts;
				facts.header.read(whole, header_t::either_format);
				facts.end = whole.position();
				const auto length = facts.end - header_fixed_size;
				if (facts.header.format == REL::database::format_2 && length >= header_t::label_size) {
					a_problems.push_back(warning(label_length_at, fmt::format("a label of {} bytes; the plug-in keeps the first {}", length, header_t::label_size - 1)));
				}
				return facts;
			} catch (const REL::database::read_error&) {
				a_problems.push_back(error(a_file.size(), std::nullopt, "the file ends inside its header"));
				return std::nullopt;
			} catch (const REL::database::format_error& e) {
				a_problems.push_back(error(std::nullopt, std::nullopt, e.what()));
				return std::nullopt;
			}
		}

		struct KindCount
		{
			std::string_view kind;
			std::size_t      count{ 0 };
		};
	}

	// What the walks of one file found, for the problems' texts and their counts.
	class EntryProblems
	{
	public:
		EntryProblems(std::span<const std::byte> a_file, const HeaderFacts& a_facts, const std::optional<GameImage>& a_game, std::size_t a_kept) :
			_file(a_file), _facts(a_facts), _game(a_game), _kept(a_kept)
		{}

		EntryProblems(const EntryProblems&) = delete;
		EntryProblems& operator=(const EntryProblems&) = delete;
		virtual ~EntryProblems() = default;

		virtual void for_each(const std::function<void(const Problem&)>& a_each) const = 0;

		// The errors that for_each shows or leaves out, and of each kind that can repeat for
		// every entry how many there are.
		[[nodiscard]] virtual std::size_t            errors() const = 0;
		[[nodiscard]] virtual std::vector<KindCount> kinds() const = 0;

	protected:
		// An offset below the module's base lies outside every image; one past it, outside
		// the image of the executable given.
		[[nodiscard]] bool outside(std::uint64_t a_offset) const { return from_base(a_offset) < 0 || (_game && a_offset >= _game->size_of_image); }

		void show_outside(KindCounter& a_counter, std::uint64_t a_at, std::size_t a_number, std::uint64_t a_offset, const std::function<void(const Problem&)>& a_each) const
		{
			if (!outside(a_offset) || !a_counter.kept()) {
				return;
			}
			if (from_base(a_offset) < 0) {
				a_each(error(a_at, a_number, fmt::format("offset {} lies below the module's base: the plug-in would find this ID before the game's image", format_offset(a_offset))));
			} else {
				a_each(error(a_at, a_number, fmt::format("offset 0x{:X} lies outside the image of {} (0x{:X} bytes)", a_offset, _game->path, _game->size_of_image)));
			}
		}

		std::span<const std::byte> _file;
		HeaderFacts                _facts;
		std::optional<GameImage>   _game;
		std::size_t                _kept;
	};

	namespace
	{
		// Format 2: the entries must not repeat an ID.
		class EntryWalk final : public EntryProblems
		{
		public:
			EntryWalk(std::span<const std::byte> a_file, std::uint64_t a_file_size, const HeaderFacts& a_facts, const std::optional<GameImage>& a_game, std::size_t a_kept) :
				EntryProblems(a_file, a_facts, a_game, a_kept)
			{
				_positions.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(a_facts.header.entry_count, a_file.size() - a_facts.end)));
				std::size_t   outside_found = 0;
				auto          ascending = true;
				std::uint64_t previous_id = 0;
				_ending = walk_entries(a_file, a_file_size, a_facts.header, a_facts.end, [&](const Step& a_step) {
					ascending = ascending && (a_step.index == 0 || previous_id < a_step.entry.id);
					previous_id = a_step.entry.id;
					_positions.push(a_step.at);
					outside_found += outside(a_step.entry.offset) ? 1 : 0;
					if (a_step.scaled_under_0 && _scaled++ == 0) {
						_first_scaled = a_step.index;
					}
				});
				// IDs that ascend cannot repeat; others are read again to be sorted.
				if (!ascending) {
					_repeats = find_repeats(std::span<const std::uint64_t>{ ids(a_file, a_facts) }, false, a_kept);
				}
				// Under a scaled entry of unit 0, no offset can be checked against the image.
				_outside = _scaled == 0 ? outside_found : 0;
			}

			[[nodiscard]] const Ending& ending() const { return _ending; }

			void for_each(const std::function<void(const Problem&)>& a_each) const override
			{
				KindCounter outside_kept{ _kept };
				walk_entries(_file, 0, _facts.header, _facts.end, [&](const Step& a_step) {
					if (a_step.scaled_under_0 && a_step.index == _first_scaled) {
						a_each(error(a_step.at, a_step.index, unknown_offsets()));
					}
					if (const auto first = _repeats.first(a_step.index)) {
						a_each(error(a_step.at, a_step.index, fmt::format("ID {} again, first at entry {} (byte {}); a lookup finds either", a_step.entry.id, *first, _positions[*first])));
					}
					if (_scaled == 0) {
						show_outside(outside_kept, a_step.at, a_step.index, a_step.entry.offset, a_each);
					}
				});
			}

			[[nodiscard]] std::size_t errors() const override { return (_scaled != 0 ? 1 : 0) + _repeats.count + _outside; }

			[[nodiscard]] std::vector<KindCount> kinds() const override { return { { repeated_id, _repeats.count }, { outside_image, _outside } }; }

		private:
			[[nodiscard]] std::vector<std::uint64_t> ids(std::span<const std::byte> a_file, const HeaderFacts& a_facts) const
			{
				std::vector<std::uint64_t> ids;
				ids.reserve(_ending.decoded);
				walk_entries(a_file, 0, a_facts.header, a_facts.end, [&](const Step& a_step) { ids.push_back(a_step.entry.id); });
				return ids;
			}

			// Reported once: what follows the first is no better known.
			[[nodiscard]] std::string unknown_offsets() const
			{
				constexpr std::string_view text = "a scaled offset with an offset unit of 0; offsets from here on are unknown";
				return _scaled == 1 ? std::string{ text } : fmt::format("{} (the first of {} scaled entries)", text, _scaled);
			}

			Positions   _positions;
			Ending      _ending;
			Repeats     _repeats;
			std::size_t _scaled{ 0 };
			std::size_t _first_scaled{ 0 };
			std::size_t _outside{ 0 };
		};

		// Format 5: slot 0 must hold 0 and no offset may repeat.
		class SlotTable final : public EntryProblems
		{
		public:
			SlotTable(std::span<const std::byte> a_file, const HeaderFacts& a_facts, const std::optional<GameImage>& a_game, std::size_t a_kept) :
				EntryProblems(a_file, a_facts, a_game, a_kept),
				_slots(static_cast<std::size_t>(std::min<std::uint64_t>(a_facts.header.entry_count, (a_file.size() - a_facts.end) / slot_size)))
			{
				istream_t in{ a_file.subspan(static_cast<std::size_t>(a_facts.end)) };
				REL::database::read_slots(in, a_facts.header, _slots);
				_repeats = find_repeats(std::span<const std::uint32_t>{ _slots }, true, a_kept);
				for (const auto slot : _slots) {
					_present += slot != 0 ? 1 : 0;
					_outside += slot != 0 && outside(slot) ? 1 : 0;
				}
			}

			[[nodiscard]] std::size_t read() const { return _slots.size(); }
			[[nodiscard]] std::size_t present() const { return _present; }

			void for_each(const std::function<void(const Problem&)>& a_each) const override
			{
				KindCounter outside_kept{ _kept };
				for (std::size_t id = 0; id < _slots.size(); ++id) {
					if (_slots[id] == 0) {
						continue;
					}
					if (id == 0) {
						// ID 0 names nothing: a slot 0 that holds an offset suggests slots
						// shifted by one, which would give every ID the offset of its neighbour.
						a_each(error(position(0), 0, fmt::format("slot 0 holds 0x{:X} where every known file holds 0; are the IDs shifted by one?", _slots[0])));
					}
					if (const auto first = _repeats.first(id)) {
						a_each(error(position(id), id, fmt::format("offset 0x{:X} again, first in slot {} (byte {}); the reverse lookup finds either", _slots[id], *first, position(*first))));
					}
					show_outside(outside_kept, position(id), id, _slots[id], a_each);
				}
			}

			[[nodiscard]] std::size_t errors() const override { return (!_slots.empty() && _slots[0] != 0 ? 1 : 0) + _repeats.count + _outside; }

			[[nodiscard]] std::vector<KindCount> kinds() const override { return { { repeated_offset, _repeats.count }, { outside_image, _outside } }; }

		private:
			[[nodiscard]] std::uint64_t position(std::size_t a_slot) const { return _facts.end + a_slot * slot_size; }

			std::vector<std::uint32_t> _slots;
			Repeats                    _repeats;
			std::size_t                _present{ 0 };
			std::size_t                _outside{ 0 };
		};

		// Format 5's problems after its slots.
		std::optional<Problem> check_slot_room(std::span<const std::byte> a_file, std::uint64_t a_file_size, const HeaderFacts& a_facts)
		{
			const auto count = a_facts.header.entry_count;
			const auto there = (a_file.size() - a_facts.end) / slot_size;
			if (count > there) {
				return error(a_file.size(), std::nullopt, fmt::format("the file ends after {} of its {} slots", there, count));
			}
			if (const auto end = a_facts.end + count * slot_size; end < a_file_size) {
				return warning(end, fmt::format("{} bytes after the last slot are never read", a_file_size - end));
			}
			return std::nullopt;
		}

		std::size_t count_of(std::span<const Problem> a_problems, Problem::severity a_level)
		{
			return static_cast<std::size_t>(std::ranges::count(a_problems, a_level, &Problem::level));
		}
	}

	std::size_t Verdict::count(Problem::severity a_level) const
	{
		return a_level == Problem::severity::error ? _errors : _warnings;
	}

	void Verdict::for_each_problem(const std::function<void(const Problem&)>& a_each) const
	{
		std::ranges::for_each(_leading, a_each);
		if (_entries) {
			_entries->for_each(a_each);
		}
		std::ranges::for_each(_trailing, a_each);
	}

	Verdict verify(std::span<const std::byte> a_start, std::uint64_t a_file_size, const std::optional<GameImage>& a_game, std::size_t a_kept)
	{
		Verdict    verdict;
		const auto facts = check_header(a_start, verdict._leading);
		if (facts) {
			const auto format = facts->header.format;
			verdict.format = format;
			if (facts->header.entry_count == 0) {
				const auto at = format == REL::database::format_5 ? slot_count_at : facts->end - sizeof(std::uint32_t);
				verdict._leading.push_back(error(at, std::nullopt, fmt::format("no {}: the plug-in cannot share an empty table", format == REL::database::format_5 ? "slots" : "entries")));
			}
			if (a_game && facts->header.game_version != a_game->version) {
				verdict._leading.push_back(error(version_at, std::nullopt, fmt::format("version {}, but {} is {}", facts->header.game_version, a_game->path, a_game->version)));
			}
			std::optional<Problem> after;
			if (format == REL::database::format_5) {
				auto slots = std::make_shared<SlotTable>(a_start, *facts, a_game, a_kept);
				verdict.entries_decoded = slots->read();
				verdict.ids = slots->present();
				after = check_slot_room(a_start, a_file_size, *facts);
				verdict._entries = std::move(slots);
			} else {
				auto entries = std::make_shared<EntryWalk>(a_start, a_file_size, *facts, a_game, a_kept);
				verdict.entries_decoded = entries->ending().decoded;
				verdict.ids = entries->ending().decoded;
				after = entries->ending().problem;
				verdict._entries = std::move(entries);
			}
			if (after) {
				verdict._trailing.push_back(std::move(*after));
			}
		}
		std::ranges::stable_sort(verdict._leading, {}, &Problem::position);
		verdict._errors = count_of(verdict._leading, Problem::severity::error) + count_of(verdict._trailing, Problem::severity::error);
		verdict._warnings = count_of(verdict._leading, Problem::severity::warning) + count_of(verdict._trailing, Problem::severity::warning);
		if (verdict._entries) {
			verdict._errors += verdict._entries->errors();
			for (const auto& [kind, count] : verdict._entries->kinds()) {
				if (count > a_kept) {
					verdict.omitted.push_back({ kind, Problem::severity::error, count - a_kept });
				}
			}
		}
		return verdict;
	}
}

// verify walks the entries of format 2 one at a time so that it can go on after a problem
// and name each entry's byte position. Each step still decodes with the shared decoder: a
// leading absolute entry carries the previous ID and offset into a fresh decode of two
// entries. The slots of format 5 are read whole by the shared reader.
#include "Verify.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <ios>
#include <map>
#include <numeric>

#include "Library.h"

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

		// The kinds of problem that one file can have once for each entry.
		constexpr std::string_view repeated_id = "ID again";
		constexpr std::string_view repeated_offset = "offset again";
		constexpr std::string_view outside_image = "offset outside the image";

		// Keeps every problem, but of each kind that a file can have once for every entry
		// only the first few, and counts the rest.
		class Collector
		{
		public:
			explicit Collector(std::size_t a_kept) :
				_kept(a_kept)
			{}

			void error(std::optional<std::uint64_t> a_at, std::optional<std::size_t> a_entry, std::string a_text)
			{
				_problems.push_back({ a_at, a_entry, Problem::severity::error, std::move(a_text) });
			}

			void warning(std::optional<std::uint64_t> a_at, std::optional<std::size_t> a_entry, std::string a_text)
			{
				_problems.push_back({ a_at, a_entry, Problem::severity::warning, std::move(a_text) });
			}

			// a_text makes the text, only for a problem that is kept.
			template <class Text>
			void error_of_kind(std::string_view a_kind, std::uint64_t a_at, std::size_t a_entry, Text a_text)
			{
				if (_seen[a_kind]++ < _kept) {
					error(a_at, a_entry, a_text());
				}
			}

			[[nodiscard]] Verdict take(std::uint32_t a_format, std::size_t a_decoded, std::size_t a_ids)
			{
				std::ranges::stable_sort(_problems, {}, &Problem::position);
				std::vector<Omitted> omitted;
				for (const auto& [kind, seen] : _seen) {
					if (seen > _kept) {
						omitted.push_back({ kind, Problem::severity::error, seen - _kept });
					}
				}
				return { a_format, a_decoded, a_ids, std::move(_problems), std::move(omitted) };
			}

		private:
			std::size_t                             _kept;
			std::vector<Problem>                    _problems;
			std::map<std::string_view, std::size_t> _seen;
		};

		struct Decoded
		{
			entry_t       entry;
			std::uint64_t size{ 0 };
		};

		// The entry at the start of a_rest after a_previous, and how many bytes it took.
		// Throws std::ios_base::failure when the bytes end inside it.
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

		struct Walked
		{
			std::vector<entry_t>       entries;
			std::vector<std::uint64_t> positions;
			bool                       offsets_known{ true };
			bool                       slots{ false };  // format 5: an entry's number is its slot, the ID

			[[nodiscard]] std::size_t number(std::size_t a_index) const { return slots ? static_cast<std::size_t>(entries[a_index].id) : a_index; }
		};

		class Walker
		{
		public:
			Walker(std::span<const std::byte> a_file, std::uint64_t a_file_size, const header_t& a_header, Collector& a_problems) :
				_file(a_file), _file_size(a_file_size), _header(a_header), _problems(a_problems)
			{}

			// Stops where the entries after a problem can no longer be told apart.
			Walked walk(std::uint64_t a_at)
			{
				Walked walked;
				for (std::size_t i = 0; i < _header.entry_count; ++i) {
					const auto next = step(walked, i, a_at);
					if (!next) {
						return walked;
					}
					a_at = *next;
				}
				if (a_at < _file_size) {
					_problems.warning(a_at, std::nullopt, fmt::format("{} bytes after the last entry are never read", _file_size - a_at));
				}
				return walked;
			}

		private:
			std::optional<std::uint64_t> step(Walked& a_walked, std::size_t a_index, std::uint64_t a_at)
			{
				if (a_at == _file.size()) {
					_problems.error(a_at, std::nullopt, fmt::format("the file ends after {} of its {} entries", a_index, _header.entry_count));
					return std::nullopt;
				}
				auto type = static_cast<std::uint8_t>(_file[static_cast<std::size_t>(a_at)]);
				if (type_byte::is_unhandled(type)) {
					_problems.error(a_at, a_index, fmt::format("type 0x{:02X} has bit 3 set: unhandled type; the entries after it cannot be decoded", type));
					return std::nullopt;
				}
				if (type_byte::is_scaled(type) && _header.offset_unit == 0) {
					_problems.error(a_at, a_index, "a scaled offset with an offset unit of 0; offsets from here on are unknown");
					type = static_cast<std::uint8_t>(type & ~type_byte::scaled_bit);
					a_walked.offsets_known = false;
				}
				try {
					const auto previous = a_walked.entries.empty() ? entry_t{} : a_walked.entries.back();
					const auto decoded = decode_one(previous, _file.subspan(static_cast<std::size_t>(a_at)), type, _header);
					a_walked.entries.push_back(decoded.entry);
					a_walked.positions.push_back(a_at);
					return a_at + decoded.size;
				} catch (const std::ios_base::failure&) {
					_problems.error(a_at, a_index, "the file ends inside this entry");
					return std::nullopt;
				}
			}

			std::span<const std::byte> _file;
			std::uint64_t              _file_size;
			const header_t&            _header;
			Collector&                 _problems;
		};

		struct HeaderFacts
		{
			header_t      header;
			std::uint64_t end{ 0 };
		};

		// The header as the plug-in reads it, or nothing when the plug-in would refuse it.
		std::optional<HeaderFacts> check_header(std::span<const std::byte> a_file, Collector& a_problems)
		{
			istream_t in{ a_file };
			try {
				if (const auto format = in.read<std::uint32_t>(); format != REL::database::format_2 && format != REL::database::format_5) {
					a_problems.error(format_at, std::nullopt, fmt::format("format {}; only formats {} and {} are read", format, REL::database::format_2, REL::database::format_5));
					return std::nullopt;
				}
				const auto words = in.read_version_words();
				for (std::size_t i = 0; i < version_words; ++i) {
					if (words[i] > version_part_mask) {
						a_problems.warning(version_at + 4 * i, std::nullopt, fmt::format("version word 0x{:X}: only its low 16 bits count ({})", words[i], words[i] & version_part_mask));
					}
				}
				istream_t   whole{ a_file };
				HeaderFacts facts;
				facts.header.read(whole, header_t::either_format);
				facts.end = whole.position();
				const auto length = facts.end - header_fixed_size;
				if (facts.header.format == REL::database::format_2 && length >= header_t::label_size) {
					a_problems.warning(label_length_at, std::nullopt, fmt::format("a label of {} bytes; the plug-in keeps the first {}", length, header_t::label_size - 1));
				}
				return facts;
			} catch (const std::ios_base::failure&) {
				a_problems.error(a_file.size(), std::nullopt, "the file ends inside its header");
				return std::nullopt;
			} catch (const REL::database::format_error& e) {
				a_problems.error(std::nullopt, std::nullopt, e.what());
				return std::nullopt;
			}
		}

		// Format 5: the slots there are, even when the file ends before the last of them.
		Walked read_slots(std::span<const std::byte> a_file, std::uint64_t a_file_size, const HeaderFacts& a_facts, Collector& a_problems)
		{
			const auto count = a_facts.header.entry_count;
			const auto there = (a_file.size() - a_facts.end) / slot_size;
			if (count > there) {
				a_problems.error(a_file.size(), std::nullopt, fmt::format("the file ends after {} of its {} slots", there, count));
			} else if (const auto end = a_facts.end + count * slot_size; end < a_file_size) {
				a_problems.warning(end, std::nullopt, fmt::format("{} bytes after the last slot are never read", a_file_size - end));
			}
			std::vector<std::uint32_t> slots(static_cast<std::size_t>(std::min<std::uint64_t>(count, there)));
			istream_t                  in{ a_file.subspan(static_cast<std::size_t>(a_facts.end)) };
			REL::database::read_slots(in, a_facts.header, slots);

			Walked walked{ present_slots(slots), {}, true, true };
			for (const auto& entry : walked.entries) {
				walked.positions.push_back(a_facts.end + entry.id * slot_size);
			}
			return walked;
		}

		// ID 0 names nothing: a slot 0 that holds an offset suggests slots shifted by one,
		// which would give every ID the offset of its neighbour.
		void check_slot_0(const Walked& a_walked, Collector& a_problems)
		{
			if (!a_walked.entries.empty() && a_walked.entries.front().id == 0) {
				a_problems.error(a_walked.positions.front(), 0, fmt::format("slot 0 holds 0x{:X} where every known file holds 0; are the IDs shifted by one?", a_walked.entries.front().offset));
			}
		}

		// Calls a_found(again, first) for each entry whose key an entry before it in the
		// file already has, in the order of the keys.
		template <class Key, class Found>
		void for_each_repeat(const Walked& a_walked, Key a_key, Found a_found)
		{
			std::vector<std::size_t> order(a_walked.entries.size());
			std::iota(order.begin(), order.end(), std::size_t{ 0 });
			std::ranges::stable_sort(order, {}, [&](std::size_t a_index) { return std::invoke(a_key, a_walked.entries[a_index]); });
			std::size_t first = 0;
			for (std::size_t i = 1; i < order.size(); ++i) {
				if (std::invoke(a_key, a_walked.entries[order[first]]) != std::invoke(a_key, a_walked.entries[order[i]])) {
					first = i;
					continue;
				}
				a_found(order[i], order[first]);
			}
		}

		// Format 5: two IDs at one place; the reverse lookup finds either.
		void check_repeated_offsets(const Walked& a_walked, Collector& a_problems)
		{
			for_each_repeat(a_walked, &entry_t::offset, [&](std::size_t a_again, std::size_t a_original) {
				a_problems.error_of_kind(repeated_offset, a_walked.positions[a_again], a_walked.number(a_again), [&] {
					return fmt::format("offset 0x{:X} again, first in slot {} (byte {}); the reverse lookup finds either", a_walked.entries[a_again].offset, a_walked.number(a_original), a_walked.positions[a_original]);
				});
			});
		}

		void check_duplicates(const Walked& a_walked, Collector& a_problems)
		{
			for_each_repeat(a_walked, &entry_t::id, [&](std::size_t a_again, std::size_t a_original) {
				a_problems.error_of_kind(repeated_id, a_walked.positions[a_again], a_again, [&] {
					return fmt::format("ID {} again, first at entry {} (byte {}); a lookup finds either", a_walked.entries[a_again].id, a_original, a_walked.positions[a_original]);
				});
			});
		}

		void check_game(const HeaderFacts& a_facts, const Walked& a_walked, const GameImage& a_game, Collector& a_problems)
		{
			if (a_facts.header.game_version != a_game.version) {
				a_problems.error(version_at, std::nullopt, fmt::format("version {}, but {} is {}", a_facts.header.game_version, a_game.path, a_game.version));
			}
			if (!a_walked.offsets_known) {
				return;
			}
			for (std::size_t i = 0; i < a_walked.entries.size(); ++i) {
				if (a_walked.entries[i].offset >= a_game.size_of_image) {
					a_problems.error_of_kind(outside_image, a_walked.positions[i], a_walked.number(i), [&] {
						return fmt::format("offset 0x{:X} lies outside the image of {} (0x{:X} bytes)", a_walked.entries[i].offset, a_game.path, a_game.size_of_image);
					});
				}
			}
		}
	}

	std::size_t Verdict::count(Problem::severity a_level) const
	{
		auto total = static_cast<std::size_t>(std::ranges::count(problems, a_level, &Problem::level));
		for (const auto& kind : omitted) {
			total += kind.level == a_level ? kind.count : 0;
		}
		return total;
	}

	Verdict verify(std::span<const std::byte> a_start, std::uint64_t a_file_size, const std::optional<GameImage>& a_game, std::size_t a_kept)
	{
		Collector  problems{ a_kept };
		const auto facts = check_header(a_start, problems);
		if (!facts) {
			return problems.take(0, 0, 0);
		}
		const auto format = facts->header.format;
		if (facts->header.entry_count == 0) {
			const auto at = format == REL::database::format_5 ? slot_count_at : facts->end - sizeof(std::uint32_t);
			problems.error(at, std::nullopt, fmt::format("no {}: the plug-in cannot share an empty table", format == REL::database::format_5 ? "slots" : "entries"));
		}
		Walked walked;
		if (format == REL::database::format_5) {
			walked = read_slots(a_start, a_file_size, *facts, problems);
			check_slot_0(walked, problems);
			check_repeated_offsets(walked, problems);
		} else {
			walked = Walker{ a_start, a_file_size, facts->header, problems }.walk(facts->end);
			check_duplicates(walked, problems);
		}
		if (a_game) {
			check_game(*facts, walked, *a_game, problems);
		}
		const auto read = format == REL::database::format_5 ? std::min<std::uint64_t>(facts->header.entry_count, (a_start.size() - facts->end) / slot_size) : walked.entries.size();
		return problems.take(format, static_cast<std::size_t>(read), walked.entries.size());
	}
}

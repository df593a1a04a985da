#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "REL/Version.h"

namespace versionlib
{
	// What the game executable says, for the checks of verify --exe.
	struct GameImage
	{
		std::string   path;
		REL::Version  version;
		std::uint32_t size_of_image{ 0 };
	};

	struct Problem
	{
		enum class severity
		{
			warning,  // the plug-in reads the file, perhaps not as its author meant
			error     // the plug-in refuses the file or gives wrong addresses
		};

		std::optional<std::uint64_t> position;  // none for a header that the shared reader refuses
		std::optional<std::size_t>   entry;     // format 2 the entry, format 5 the slot
		severity                     level{ severity::error };
		std::string                  text;
	};

	// Problems of one kind beyond those kept, counted only: a file that repeats one ID
	// ten million times is reported in a few lines.
	struct Omitted
	{
		std::string_view  kind;
		Problem::severity level{ Problem::severity::error };
		std::size_t       count{ 0 };
	};

	// The problems of one kind that are kept unless verify --max-errors says otherwise; the
	// rest are counted in Omitted.
	inline constexpr std::size_t kept_per_kind = 10;

	// The problems of the entries or slots, made from the file's bytes when they are shown.
	class EntryProblems;

	class Verdict
	{
	public:
		std::uint32_t        format{ 0 };           // 0 when the header is refused
		std::size_t          entries_decoded{ 0 };  // format 5: the slots read
		std::size_t          ids{ 0 };              // the entries decoded, or the slots that hold an offset
		std::vector<Omitted> omitted;

		// Every problem, those omitted included.
		[[nodiscard]] std::size_t count(Problem::severity a_level) const;

		// Calls a_each with every problem kept, in the order of their byte positions. Each is
		// made when its turn comes, so that millions of them take the memory of one.
		void for_each_problem(const std::function<void(const Problem&)>& a_each) const;

	private:
		friend Verdict verify(std::span<const std::byte>, std::uint64_t, const std::optional<GameImage>&, std::size_t);

		std::vector<Problem>                 _leading;  // the header's
		std::shared_ptr<const EntryProblems> _entries;
		std::vector<Problem>                 _trailing;  // after the last entry
		std::size_t                          _errors{ 0 };
		std::size_t                          _warnings{ 0 };
	};

	// Decodes the file entry by entry and collects its problems, going on after each one
	// while the entries after it can still be told apart. a_start is the start of a file of
	// a_file_size bytes that holds at least what its header can need (read_library_bytes);
	// it must outlive the verdict, which reads it again for the problems' texts. Of each
	// kind of problem that can repeat for every entry, a_kept are kept; a problem after
	// which nothing more can be known is reported once.
	[[nodiscard]] Verdict verify(std::span<const std::byte> a_start, std::uint64_t a_file_size, const std::optional<GameImage>& a_game, std::size_t a_kept = kept_per_kind);
}

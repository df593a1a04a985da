#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace versionlib
{
	// Reads a stream one line at a time in bounded memory: a line longer than a_longest
	// bytes is read to its end but not held, and said to be too long. Each line is taken
	// as soon as its line end arrives, so that a line typed at a terminal is answered at once.
	class LineReader
	{
	public:
		LineReader(std::istream& a_in, std::size_t a_longest) :
			_in(a_in),
			_longest(a_longest)
		{}

		// Moves to the next line; false at the end of the stream.
		[[nodiscard]] bool next();

		// The line without its line end; empty for one that is too long.
		[[nodiscard]] std::string_view text() const noexcept { return _line; }
		[[nodiscard]] bool             too_long() const noexcept { return _too_long; }
		[[nodiscard]] std::size_t      number() const noexcept { return _number; }  // from 1

	private:
		std::istream& _in;
		std::size_t   _longest;
		std::string   _line;
		bool          _too_long{ false };
		std::size_t   _number{ 0 };
	};
}

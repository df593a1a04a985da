/*
 * Provides the offset subcommand: the constructor declares the operands and keeps the parsed
 * offsets, and run loads the library and passes both to print_matches with offsets as keys and IDs
 * as values.
 */
#include "Offset.h"

#include <cstdint>
#include <string>
#include <vector>

#include "Matches.h"
#include "Numbers.h"

namespace versionlib
{
	namespace
	{
		class Offset final : public Command
		{
		public:
			explicit Offset(CLI::App& a_program) :
				Command(a_program, "offset", "the ID at each offset",
					"The reverse of lookup: prints \"OFFSET ID\". Offsets are hexadecimal, with or\n"
					"without 0x. An offset that no entry has is reported on standard error, and the\n"
					"exit code is then 1.\n")
			{
				operand("FILE", "an address-library file", _file);
				// The lambda captures this, so the command must stay at its address; add_offset
				// builds it on the heap.
				operands("OFFSET", "offsets to look up", 1, [this](const std::vector<std::string>& a_words) { _offsets = parse_each(a_words, "a hexadecimal offset", parse_offset); });
			}

			int run(std::ostream& a_out, std::ostream& a_err) const override
			{
				const auto library = load_library(_file);
				// Matches::document keeps its null default, so the matches come out as lines.
				return print_matches(library, _offsets, offset_column, id_column, { a_out, {} }, a_err);
			}

			[[nodiscard]] const std::string& first_file() const noexcept override { return _file; }

		private:
			std::string                _file;
			std::vector<std::uint64_t> _offsets;
		};
	}

	std::unique_ptr<Command> add_offset(CLI::App& a_program)
	{
		return std::make_unique<Offset>(a_program);
	}
}

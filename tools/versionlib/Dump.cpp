/*
 * Prints an address-library file as a text table that encode can read back. The constructor binds
 * the command-line words to the fields, and run then loads the file, puts a copy of its entries in
 * the order asked for and writes them row by row. The comment line comes from the loaded library
 * and not from the rows, so sorting does not change it.
 */
#include "Dump.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "DumpHeader.h"
#include "Library.h"
#include "Text.h"

namespace versionlib
{
	namespace
	{
		enum class dump_order
		{
			file,
			id,
			offset
		};

		// A new order needs a word here and a branch in run; without the branch it would print in
		// file order.
		constexpr std::array<std::pair<std::string_view, dump_order>, 3>   orders{ { { "file", dump_order::file }, { "id", dump_order::id }, { "offset", dump_order::offset } } };
		constexpr std::array<std::pair<std::string_view, table_format>, 2> formats{ { { "csv", table_format::csv }, { "tsv", table_format::tsv } } };

		class Dump final : public Command
		{
		public:
			explicit Dump(CLI::App& a_program) :
				Command(a_program, "dump", "every ID and its offset, as CSV or TSV",
					"A comment line with the file's format, version, label and (format 2) offset\n"
					"unit, \"# versionlib: format 2, version 1.14.74.0, offset unit 8, label\n"
					"\"Starfield.exe\"\", or (format 5) slot count in its place, \"slots 953854\";\n"
					"then one pair a line after an \"id,offset\" header, IDs in decimal, offsets in\n"
					"hexadecimal. In file order unless --sort says otherwise; format 5 holds its IDs\n"
					"in order and leaves out the slots that hold 0, which the slot count keeps at\n"
					"the end. encode reads what dump writes, the comment line included.\n")
			{
				operand("FILE", "an address-library file", _file);
				choice_option("--sort", "ORDER", "file, id or offset (default file)", _order, orders);
				choice_option("--format", "FORMAT", "csv or tsv (default csv)", _format, formats);
			}

			int run(std::ostream& a_out, std::ostream&) const override
			{
				const auto library = load_library(_file);
				auto       entries = library.entries;
				// File order needs no branch. encode keeps the order of the rows for format 2, so
				// a sorted dump encodes to a file whose entries stand in the sorted order.
				if (_order == dump_order::id) {
					entries = sorted_by_id(std::move(entries));
				} else if (_order == dump_order::offset) {
					entries = sorted_by_offset(std::move(entries));
				}
				// Has to be the first line: parse_dump_header looks nowhere else.
				a_out << format_dump_header(library) << '\n';
				a_out << format_row_header(_format) << '\n';
				for (const auto& entry : entries) {
					a_out << format_row(_format, entry) << '\n';
				}
				return exit_ok;
			}

			[[nodiscard]] const std::string& first_file() const noexcept override { return _file; }

		private:
			std::string  _file;
			dump_order   _order{ dump_order::file };
			table_format _format{ table_format::csv };
		};
	}

	std::unique_ptr<Command> add_dump(CLI::App& a_program)
	{
		return std::make_unique<Dump>(a_program);
	}
}

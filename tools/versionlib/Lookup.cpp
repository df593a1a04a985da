/*
 * Finds the offsets of the given IDs in one or more libraries. The command line mixes files and
 * IDs in one list, which take_files_then_ids splits while the arguments are parsed; run then loads
 * each file in turn and leaves the search and the text lines to print_matches. In JSON the matches
 * of each file are collected and printed together at the end.
 */
#include "Lookup.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Matches.h"
#include "Numbers.h"
#include "support/EscapedText.h"

namespace versionlib
{
	namespace
	{
		class Lookup final : public Command
		{
		public:
			explicit Lookup(CLI::App& a_program) :
				Command(a_program, "lookup", "the offset of each ID",
					"Prints \"ID OFFSET\". IDs are decimal, or hexadecimal after 0x. An ID that no\n"
					"entry has is reported on standard error, and the exit code is then 1. Several\n"
					"files may come before the IDs (the first operand after FILE that reads as an ID\n"
					"starts them; write ./123 for a file named 123); each line then starts with its\n"
					"file's path.\n")
			{
				operand("FILE", "address-library files", _file);
				operands("ID", "more files, then the IDs to look up", 1, [this](const std::vector<std::string>& a_words) { take_files_then_ids(a_words); });
				json_flag(_json);
			}

			int run(std::ostream& a_out, std::ostream& a_err) const override
			{
				std::vector<std::string> paths{ _file };
				paths.insert(paths.end(), _more_files.begin(), _more_files.end());
				json       document = json::array();
				const auto code = for_each_file(paths, a_err, [&](const std::string& a_path) {
					const auto library = load_library(a_path);
					json       found = json::array();
					const auto prefix = paths.size() > 1 ? a_path + ": " : std::string{};
					// Without --json the null pointer makes print_matches write text, and found
					// stays empty; the document is then filled but not printed.
					const auto result = print_matches(library, _ids, id_column, offset_column, { a_out, prefix, _json ? &found : nullptr }, a_err);
					document.push_back({ { "file", a_path }, { "ids", std::move(found) } });
					return result;
				});
				if (_json) {
					print_json(a_out, document);
				}
				return code;
			}

			[[nodiscard]] const std::string& first_file() const noexcept override { return _file; }

		private:
			// The files come first: the first word that reads as an ID starts the IDs.
			void take_files_then_ids(const std::vector<std::string>& a_words)
			{
				// The words "b.bin 12 34" give one more file, b.bin, and the IDs 12 and 34.
				const auto first_id = std::ranges::find_if(a_words, [](const std::string& a_word) { return parse_id(a_word).has_value(); });
				// With no ID at all the last word is blamed, as that is where an ID had to stand.
				// The list must not be empty here.
				if (first_id == a_words.end()) {
					throw usage_error(fmt::format("\"{}\" is not an ID", support::escaped(a_words.back())));
				}
				_more_files.assign(a_words.begin(), first_id);
				// From the first ID on, each word is parsed as an ID, so a file name after it is
				// not taken as a file.
				_ids = parse_each(std::span{ first_id, a_words.end() }, "an ID", parse_id);
			}

			std::string                _file;
			std::vector<std::string>   _more_files;  // those before the first ID
			std::vector<std::uint64_t> _ids;
			bool                       _json{ false };
		};
	}

	std::unique_ptr<Command> add_lookup(CLI::App& a_program)
	{
		return std::make_unique<Lookup>(a_program);
	}
}

#include "GameFolder.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/Text.h"

namespace standin
{
	namespace
	{
		constexpr wchar_t     marker_file[] = L"mq_standin-files.txt";
		// Begins with comment_mark, so read_marker passes over it.
		constexpr char        marker_heading[] = "# mq_standin made this game folder and wrote these files in it; it writes no others here.";
		constexpr char        comment_mark = '#';
		constexpr std::size_t example_count = 3;  // of the files a refusal names

		std::string utf8(const std::filesystem::path& a_path)
		{
			return support::encode_utf8(a_path.native()).value_or("?");
		}

		// Windows compares file names without regard to case.
		bool same_name(const std::filesystem::path& a_one, const std::filesystem::path& a_other)
		{
			const auto& one = a_one.native();
			const auto& other = a_other.native();
			// A comparison that fails returns 0 and so counts as different.
			return ::CompareStringOrdinal(one.c_str(), static_cast<int>(one.size()), other.c_str(), static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
		}

		bool listed(const std::vector<std::filesystem::path>& a_list, const std::filesystem::path& a_file)
		{
			return std::ranges::any_of(a_list, [&](const auto& a_listed) { return same_name(a_listed, a_file); });
		}

		std::filesystem::path relative_name(const std::filesystem::path& a_file, const std::filesystem::path& a_folder)
		{
			// Works on the text alone, so both paths must be spelled from the same start. A file
			// outside the folder gives a name that begins with .., and one on another drive an
			// empty name.
			return a_file.lexically_relative(a_folder).lexically_normal().make_preferred();
		}

		std::vector<std::filesystem::path> read_marker(const std::filesystem::path& a_folder)
		{
			std::vector<std::filesystem::path> files;
			// Without a marker the stream fails to open and the list stays empty.
			std::ifstream                      in{ a_folder / marker_file };
			for (std::string line; std::getline(in, line);) {
				if (!line.empty() && line.front() != comment_mark) {
					files.emplace_back(support::decode_utf8(line).value_or(L""));
				}
			}
			return files;
		}

		// Every file in the folder other than the marker, relative to it.
		std::vector<std::filesystem::path> files_in(const std::filesystem::path& a_folder)
		{
			std::vector<std::filesystem::path> files;
			for (const auto& entry : std::filesystem::recursive_directory_iterator{ a_folder }) {
				// Folders are not counted, so empty subfolders alone do not cause a refusal.
				if (!entry.is_directory()) {
					files.push_back(relative_name(entry.path(), a_folder));
				}
			}
			// The names are relative, so only a marker at the top of the folder is dropped, not
			// one of the same name further down.
			std::erase_if(files, [](const auto& a_file) { return same_name(a_file, marker_file); });
			return files;
		}

		// The longest path Windows takes without its long-path prefix, the terminating null
		// not counted: the program's own path among them, when the stand-in starts the game.
		constexpr std::size_t longest_path = MAX_PATH - 1;

		bool is_device_path(const std::filesystem::path& a_path)
		{
			const auto& text = a_path.native();
			return text.starts_with(LR"(\\?\)") || text.starts_with(LR"(\\.\)") || text.starts_with(LR"(\??\)");
		}

		// The nearest folder above that is there, when it is a file.
		std::optional<std::filesystem::path> file_above(const std::filesystem::path& a_folder)
		{
			// Starts at the folder itself and stops at the root. The first path that exists
			// decides, since the missing ones below it can be created only if it is a folder.
			for (auto above = a_folder; !above.relative_path().empty(); above = above.parent_path()) {
				std::error_code error;
				const auto      status = std::filesystem::status(above, error);
				if (std::filesystem::exists(status)) {
					return std::filesystem::is_directory(status) ? std::nullopt : std::optional{ above };
				}
			}
			return std::nullopt;
		}

		std::string examples(const std::vector<std::filesystem::path>& a_files)
		{
			std::string text;
			for (std::size_t i = 0; i < std::min(a_files.size(), example_count); ++i) {
				text += (i == 0 ? "" : ", ") + utf8(a_files[i]);
			}
			// Five files give three names followed by "and 2 more".
			return a_files.size() > example_count ? text + " and " + std::to_string(a_files.size() - example_count) + " more" : text;
		}
	}

	void check_folder_option(const std::filesystem::path& a_given, const std::filesystem::path& a_folder, const std::vector<std::filesystem::path>& a_files)
	{
		const auto named = "--folder " + utf8(a_given);
		if (is_device_path(a_given)) {
			throw std::invalid_argument(named + " is a \\\\?\\ path, which mq_standin does not take: give the folder's ordinary path");
		}
		const auto folder = a_folder.lexically_normal();
		if (folder.relative_path().empty()) {
			throw std::invalid_argument(named + " is the root " + utf8(folder) + ": give a folder of its own for the game, such as " + utf8(folder / "standin-game"));
		}
		if (const auto file = file_above(folder)) {
			throw std::invalid_argument(named + (*file == folder ? "" : ": " + utf8(*file)) + " is a file, not a folder");
		}
		auto files = a_files;
		// record writes the marker too, so its path counts; it also gives max the one element it
		// needs at least.
		files.push_back(a_folder / marker_file);
		const auto longest = std::ranges::max(files, {}, [](const auto& a_file) { return a_file.native().size(); });
		// MAX_PATH is 260, so a path of 259 characters passes and one of 260 is refused.
		if (longest.native().size() > longest_path) {
			throw std::invalid_argument(named + " is too long: mq_standin writes " + utf8(relative_name(longest, a_folder)) + " in it, whose path would be " +
										std::to_string(longest.native().size()) + " characters long, and Windows takes at most " + std::to_string(longest_path) +
										"; give a folder with a shorter path");
		}
	}

	GameFolder::GameFolder(std::filesystem::path a_folder, bool a_reuse, std::initializer_list<std::filesystem::path> a_in_place) :
		_folder(std::move(a_folder))
	{
		if (!std::filesystem::exists(_folder)) {
			return;
		}
		// The folder and the given files are both resolved on disk, so that a link or another
		// spelling does not hide that a file lies in the folder. weakly_canonical also takes a
		// file that is not there.
		const auto folder = std::filesystem::canonical(_folder);
		for (const auto& file : a_in_place) {
			if (file.empty()) {
				continue;
			}
			const auto name = relative_name(std::filesystem::weakly_canonical(file), folder);
			if (!name.empty() && *name.begin() != "..") {
				_in_place.push_back(name);
			}
		}
		_earlier = read_marker(_folder);
		auto others = files_in(_folder);
		std::erase_if(others, [&](const auto& a_file) { return listed(_earlier, a_file) || listed(_in_place, a_file); });
		// Reuse lifts only this refusal; claim still turns down a foreign file that is to be
		// written.
		if (!others.empty() && !a_reuse) {
			throw std::invalid_argument("--folder " + utf8(_folder) + " holds files that mq_standin did not write (" + examples(others) +
										"): give a new or empty folder, or --reuse-folder to play there among them, leaving each as it is");
		}
	}

	bool GameFolder::in_place(const std::filesystem::path& a_file) const
	{
		// The path has to be spelled from path(), because links are not resolved here.
		return listed(_in_place, relative_name(a_file, _folder));
	}

	void GameFolder::claim(const std::filesystem::path& a_file)
	{
		const auto name = relative_name(a_file, _folder);
		// A file given in place is refused as well unless the marker lists it, so in_place has to
		// be asked first.
		if (std::filesystem::exists(a_file) && !listed(_earlier, name)) {
			throw std::invalid_argument("--folder " + utf8(_folder) + ": " + utf8(name) + " is there and mq_standin did not write it; it leaves it as it is");
		}
		_claimed.push_back(name);
	}

	void GameFolder::record() const
	{
		std::filesystem::create_directories(_folder);
		// This empties the marker, so the earlier names, which the constructor read, are written
		// again below.
		std::ofstream out{ _folder / marker_file, std::ios::binary | std::ios::trunc };
		out << marker_heading << '\n';
		for (const auto& file : _claimed) {
			out << utf8(file) << '\n';
		}
		for (const auto& file : _earlier) {
			if (!listed(_claimed, file) && std::filesystem::exists(_folder / file)) {
				out << utf8(file) << '\n';
			}
		}
		// A stream that failed stays failed, so one test covers the opening and the writes above.
		if (!out) {
			throw std::runtime_error("cannot write " + utf8(_folder / marker_file));
		}
	}
}

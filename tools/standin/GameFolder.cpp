#include "GameFolder.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/Text.h"

namespace standin
{
	namespace
	{
		constexpr wchar_t     marker_file[] = L"mq_standin-files.txt";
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
			return ::CompareStringOrdinal(one.c_str(), static_cast<int>(one.size()), other.c_str(), static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
		}

		bool listed(const std::vector<std::filesystem::path>& a_list, const std::filesystem::path& a_file)
		{
			return std::ranges::any_of(a_list, [&](const auto& a_listed) { return same_name(a_listed, a_file); });
		}

		std::filesystem::path relative_name(const std::filesystem::path& a_file, const std::filesystem::path& a_folder)
		{
			return a_file.lexically_relative(a_folder).lexically_normal().make_preferred();
		}

		std::vector<std::filesystem::path> read_marker(const std::filesystem::path& a_folder)
		{
			std::vector<std::filesystem::path> files;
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
				if (!entry.is_directory()) {
					files.push_back(relative_name(entry.path(), a_folder));
				}
			}
			std::erase_if(files, [](const auto& a_file) { return same_name(a_file, marker_file); });
			return files;
		}

		std::string examples(const std::vector<std::filesystem::path>& a_files)
		{
			std::string text;
			for (std::size_t i = 0; i < std::min(a_files.size(), example_count); ++i) {
				text += (i == 0 ? "" : ", ") + utf8(a_files[i]);
			}
			return a_files.size() > example_count ? text + " and " + std::to_string(a_files.size() - example_count) + " more" : text;
		}
	}

	GameFolder::GameFolder(std::filesystem::path a_folder, bool a_reuse, std::initializer_list<std::filesystem::path> a_in_place) :
		_folder(std::move(a_folder))
	{
		if (std::filesystem::exists(_folder) && !std::filesystem::is_directory(_folder)) {
			throw std::invalid_argument("--folder " + utf8(_folder) + " is a file, not a folder");
		}
		if (!std::filesystem::exists(_folder)) {
			return;
		}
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
		if (!others.empty() && !a_reuse) {
			throw std::invalid_argument("--folder " + utf8(_folder) + " holds files that mq_standin did not write (" + examples(others) +
										"): give a new or empty folder, or --reuse-folder to play there among them, leaving each as it is");
		}
	}

	bool GameFolder::in_place(const std::filesystem::path& a_file) const
	{
		return listed(_in_place, relative_name(a_file, _folder));
	}

	void GameFolder::claim(const std::filesystem::path& a_file)
	{
		const auto name = relative_name(a_file, _folder);
		if (std::filesystem::exists(a_file) && !listed(_earlier, name)) {
			throw std::invalid_argument("--folder " + utf8(_folder) + ": " + utf8(name) + " is there and mq_standin did not write it; it leaves it as it is");
		}
		_claimed.push_back(name);
	}

	void GameFolder::record() const
	{
		std::filesystem::create_directories(_folder);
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
		if (!out) {
			throw std::runtime_error("cannot write " + utf8(_folder / marker_file));
		}
	}
}

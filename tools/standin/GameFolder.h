#pragma once

#include <filesystem>
#include <initializer_list>
#include <vector>

// The game folder mq_standin fills. It never deletes or changes a file it did not write:
// it writes in a folder that is new, empty or holds only what it wrote there itself, as its
// marker file lists, and in a folder given to be reused only the files that it wrote. The
// plug-in and the library file given to it may already lie at their places in it: they are
// used there, and neither is listed.

namespace standin
{
	// Refuses, before anything in it is read or written, a folder given that cannot be the
	// game's: a root (of a drive, the current drive or a share), a path of the \\?\ kind,
	// a file or a folder below one, and a folder in which the longest path of the files the
	// stand-in writes there would pass what Windows takes for a path. a_folder is a_given
	// made absolute.
	void check_folder_option(const std::filesystem::path& a_given, const std::filesystem::path& a_folder, const std::vector<std::filesystem::path>& a_files);

	class GameFolder
	{
	public:
		// Refuses a folder that holds any other file, unless it is to be reused.
		GameFolder(std::filesystem::path a_folder, bool a_reuse, std::initializer_list<std::filesystem::path> a_in_place);

		[[nodiscard]] const std::filesystem::path& path() const noexcept { return _folder; }

		// Whether the file is one of the given ones.
		[[nodiscard]] bool in_place(const std::filesystem::path& a_file) const;

		// Takes the file (a path in the folder) to be written or removed: refused when it is
		// there and the stand-in did not write it.
		void claim(const std::filesystem::path& a_file);

		// Lists the claimed files in the marker, before any of them is written, beside the
		// files of earlier runs that are still there.
		void record() const;

	private:
		// All relative to the folder.
		std::filesystem::path              _folder;
		std::vector<std::filesystem::path> _in_place;
		std::vector<std::filesystem::path> _earlier;  // what the marker lists
		std::vector<std::filesystem::path> _claimed;
	};
}

#include "ReplaceFile.h"
#include "support/UniqueHandle.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace versionlib
{
	namespace
	{
		constexpr int         name_attempts = 16;
		constexpr std::size_t largest_write = std::numeric_limits<DWORD>::max();
		constexpr DWORD       replace_flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
		// What the replacing file takes over from the destination; the rest describes the
		// file's content or its storage, which the new file has of its own.
		constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
		constexpr DWORD interrupted_exit_code = STATUS_CONTROL_C_EXIT;

		// The temporary file that Ctrl+C, Ctrl+Break or closing the console removes. The
		// handler runs on a thread of its own: the name is written before it is installed.
		std::wstring interrupted_removes;

		BOOL WINAPI remove_and_end(DWORD)
		{
			// Opened with FILE_SHARE_DELETE: it goes once the process has closed it.
			DeleteFileW(interrupted_removes.c_str());
			ExitProcess(interrupted_exit_code);
		}

		class RemovalOnInterrupt
		{
		public:
			explicit RemovalOnInterrupt(const std::filesystem::path& a_temporary)
			{
				interrupted_removes = a_temporary.native();
				SetConsoleCtrlHandler(remove_and_end, TRUE);
			}

			RemovalOnInterrupt(const RemovalOnInterrupt&) = delete;
			RemovalOnInterrupt& operator=(const RemovalOnInterrupt&) = delete;

			~RemovalOnInterrupt() { SetConsoleCtrlHandler(remove_and_end, FALSE); }
		};

		[[noreturn]] void fail(const char* a_step)
		{
			throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), a_step);
		}

		// A name in the destination's folder that no other run picks, of a short fixed length:
		// it fits wherever the destination's own name fits, however long that is.
		std::filesystem::path temporary_beside(const std::filesystem::path& a_destination)
		{
			static std::random_device random;
			const auto                nonce = (std::uint64_t{ random() } << 32) | random();
			return a_destination.parent_path() / fmt::format("versionlib-{:016x}.tmp", nonce);
		}

		class TemporaryFile
		{
		public:
			explicit TemporaryFile(const std::filesystem::path& a_destination)
			{
				for (int attempt = 0; attempt < name_attempts; ++attempt) {
					const auto path = temporary_beside(a_destination);
					_handle.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
					if (_handle.valid()) {
						_path = path;
						return;
					}
					if (GetLastError() != ERROR_FILE_EXISTS) {
						break;
					}
				}
				fail("cannot create a temporary file beside it");
			}

			TemporaryFile(const TemporaryFile&) = delete;
			TemporaryFile& operator=(const TemporaryFile&) = delete;

			~TemporaryFile()
			{
				_handle.reset();
				if (!_path.empty()) {
					DeleteFileW(_path.c_str());
				}
			}

			void write(std::span<const std::byte> a_bytes)
			{
				while (!a_bytes.empty()) {
					const auto chunk = static_cast<DWORD>(std::min(a_bytes.size(), largest_write));
					DWORD      written = 0;
					if (!WriteFile(_handle.get(), a_bytes.data(), chunk, &written, nullptr)) {
						fail("cannot be written");
					}
					a_bytes = a_bytes.subspan(written);
				}
			}

			[[nodiscard]] const std::filesystem::path& path() const noexcept { return _path; }

			// a_attributes: the destination's, of which the new file keeps kept_attributes.
			void rename_over(const std::filesystem::path& a_destination, std::optional<DWORD> a_attributes)
			{
				if (!FlushFileBuffers(_handle.get())) {
					fail("cannot be written to disk");
				}
				if (!_handle.close()) {
					fail("cannot be written to disk");
				}
				if (a_attributes && (*a_attributes & kept_attributes) != 0 && !SetFileAttributesW(_path.c_str(), *a_attributes & kept_attributes)) {
					fail("cannot set the attributes of the temporary file");
				}
				if (!MoveFileExW(_path.c_str(), a_destination.c_str(), replace_flags)) {
					fail("cannot be replaced");
				}
				_path.clear();
			}

		private:
			std::filesystem::path _path;
			support::UniqueHandle _handle;
		};
	}

	void replace_file(const std::filesystem::path& a_destination, std::span<const std::byte> a_bytes)
	{
		const auto           found = GetFileAttributesW(a_destination.c_str());
		std::optional<DWORD> attributes;
		if (found != INVALID_FILE_ATTRIBUTES) {
			attributes = found;
		}
		if (attributes && (*attributes & FILE_ATTRIBUTE_READONLY) != 0) {
			SetLastError(ERROR_ACCESS_DENIED);
			fail("is read-only; encode replaces only a file that may be written");
		}
		TemporaryFile            file{ a_destination };
		const RemovalOnInterrupt removal{ file.path() };
		file.write(a_bytes);
		file.rename_over(a_destination, attributes);
	}
}

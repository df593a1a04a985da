#include "ReplaceFile.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>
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

		[[noreturn]] void fail(const char* a_step)
		{
			throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), a_step);
		}

		// A name in the destination's folder that no other run picks.
		std::filesystem::path temporary_beside(const std::filesystem::path& a_destination)
		{
			static std::random_device random;
			const auto                nonce = (std::uint64_t{ random() } << 32) | random();
			return a_destination.parent_path() / (a_destination.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(nonce) + L".tmp");
		}

		class TemporaryFile
		{
		public:
			explicit TemporaryFile(const std::filesystem::path& a_destination)
			{
				for (int attempt = 0; attempt < name_attempts; ++attempt) {
					const auto path = temporary_beside(a_destination);
					_handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
					if (_handle != INVALID_HANDLE_VALUE) {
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
				if (_handle != INVALID_HANDLE_VALUE) {
					CloseHandle(_handle);
				}
				if (!_path.empty()) {
					DeleteFileW(_path.c_str());
				}
			}

			void write(std::span<const std::byte> a_bytes)
			{
				while (!a_bytes.empty()) {
					const auto chunk = static_cast<DWORD>(std::min(a_bytes.size(), largest_write));
					DWORD      written = 0;
					if (!WriteFile(_handle, a_bytes.data(), chunk, &written, nullptr)) {
						fail("cannot be written");
					}
					a_bytes = a_bytes.subspan(written);
				}
			}

			void rename_over(const std::filesystem::path& a_destination)
			{
				if (!FlushFileBuffers(_handle)) {
					fail("cannot be written to disk");
				}
				if (!CloseHandle(std::exchange(_handle, INVALID_HANDLE_VALUE))) {
					fail("cannot be written to disk");
				}
				if (!MoveFileExW(_path.c_str(), a_destination.c_str(), replace_flags)) {
					fail("cannot be replaced");
				}
				_path.clear();
			}

		private:
			std::filesystem::path _path;
			HANDLE                _handle{ INVALID_HANDLE_VALUE };
		};
	}

	void replace_file(const std::filesystem::path& a_destination, std::span<const std::byte> a_bytes)
	{
		TemporaryFile file{ a_destination };
		file.write(a_bytes);
		file.rename_over(a_destination);
	}
}

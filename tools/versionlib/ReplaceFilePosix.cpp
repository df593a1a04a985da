#include "ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace versionlib
{
	namespace
	{
		constexpr int    name_attempts = 16;
		constexpr mode_t new_file_mode = 0666;  // narrowed by the umask, as for any new file
		constexpr mode_t permission_bits = 07777;

		[[noreturn]] void fail(const char* a_step)
		{
			throw std::system_error(errno, std::generic_category(), a_step);
		}

		// A hidden name in the destination's folder that no other run picks.
		std::filesystem::path temporary_beside(const std::filesystem::path& a_destination)
		{
			static std::random_device random;
			const auto                nonce = (std::uint64_t{ random() } << 32) | random();
			return a_destination.parent_path() / ("." + a_destination.filename().string() + "." + std::to_string(nonce) + ".tmp");
		}

		class TemporaryFile
		{
		public:
			explicit TemporaryFile(const std::filesystem::path& a_destination)
			{
				for (int attempt = 0; attempt < name_attempts; ++attempt) {
					const auto path = temporary_beside(a_destination);
					_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
					if (_fd >= 0) {
						_path = path;
						return;
					}
					if (errno != EEXIST) {
						break;
					}
				}
				fail("cannot create a temporary file beside it");
			}

			TemporaryFile(const TemporaryFile&) = delete;
			TemporaryFile& operator=(const TemporaryFile&) = delete;

			~TemporaryFile()
			{
				if (_fd >= 0) {
					::close(_fd);
				}
				if (!_path.empty()) {
					::unlink(_path.c_str());
				}
			}

			// The destination's permissions carry over to the file that replaces it.
			void keep_mode_of(const std::filesystem::path& a_destination)
			{
				struct stat status
				{};
				if (::stat(a_destination.c_str(), &status) == 0 && ::fchmod(_fd, status.st_mode & permission_bits) != 0) {
					fail("cannot set the permissions of the temporary file");
				}
			}

			void write(std::span<const std::byte> a_bytes)
			{
				while (!a_bytes.empty()) {
					const auto written = ::write(_fd, a_bytes.data(), a_bytes.size());
					if (written < 0 && errno != EINTR) {
						fail("cannot be written");
					}
					a_bytes = a_bytes.subspan(static_cast<std::size_t>(written < 0 ? 0 : written));
				}
			}

			void rename_over(const std::filesystem::path& a_destination)
			{
				if (::fsync(_fd) != 0) {
					fail("cannot be written to disk");
				}
				const auto fd = std::exchange(_fd, -1);
				if (::close(fd) != 0) {
					fail("cannot be written to disk");
				}
				if (std::rename(_path.c_str(), a_destination.c_str()) != 0) {
					fail("cannot be replaced");
				}
				_path.clear();
			}

		private:
			std::filesystem::path _path;
			int                   _fd{ -1 };
		};
	}

	void replace_file(const std::filesystem::path& a_destination, std::span<const std::byte> a_bytes)
	{
		TemporaryFile file{ a_destination };
		file.keep_mode_of(a_destination);
		file.write(a_bytes);
		file.rename_over(a_destination);
	}
}

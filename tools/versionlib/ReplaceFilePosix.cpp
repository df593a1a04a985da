#include "ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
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
		constexpr mode_t write_bits = 0222;

		constexpr std::array interrupting_signals{ SIGINT, SIGTERM, SIGHUP };

		// The temporary file that an interruption removes. The handler may read the name
		// only while it is armed, and the name is written only while it is not.
		constexpr std::size_t      longest_name = 4096;
		char                       interrupted_removes[longest_name];
		volatile std::sig_atomic_t removal_armed = 0;

		extern "C" void remove_and_end(int a_signal)
		{
			if (removal_armed) {
				::unlink(interrupted_removes);
			}
			// Ended by the signal itself, so that the exit status says so.
			::signal(a_signal, SIG_DFL);
			::raise(a_signal);
		}

		// While it lives, an interruption removes the temporary file before the program ends.
		class RemovalOnInterrupt
		{
		public:
			explicit RemovalOnInterrupt(const std::filesystem::path& a_temporary)
			{
				const auto& name = a_temporary.native();
				if (name.size() >= longest_name) {
					return;
				}
				std::copy_n(name.c_str(), name.size() + 1, interrupted_removes);
				removal_armed = 1;
				struct sigaction action
				{};
				action.sa_handler = remove_and_end;
				sigemptyset(&action.sa_mask);
				for (std::size_t i = 0; i < interrupting_signals.size(); ++i) {
					::sigaction(interrupting_signals[i], nullptr, &_previous[i]);
					// A signal ignored from the start (nohup, a background job) stays ignored:
					// the write it would end is what the user asked to survive it.
					if (_previous[i].sa_handler != SIG_IGN) {
						::sigaction(interrupting_signals[i], &action, nullptr);
					}
				}
				_installed = true;
			}

			RemovalOnInterrupt(const RemovalOnInterrupt&) = delete;
			RemovalOnInterrupt& operator=(const RemovalOnInterrupt&) = delete;

			~RemovalOnInterrupt()
			{
				if (!_installed) {
					return;
				}
				for (std::size_t i = 0; i < interrupting_signals.size(); ++i) {
					::sigaction(interrupting_signals[i], &_previous[i], nullptr);
				}
				removal_armed = 0;
			}

			// After the rename there is nothing left to remove.
			void disarm() noexcept { removal_armed = 0; }

		private:
			std::array<struct sigaction, interrupting_signals.size()> _previous{};
			bool                                                      _installed{ false };
		};

		[[noreturn]] void fail(const char* a_step)
		{
			throw std::system_error(errno, std::generic_category(), a_step);
		}

		// A hidden name in the destination's folder that no other run picks, of a short fixed
		// length: it fits wherever the destination's own name fits, however long that is.
		std::filesystem::path temporary_beside(const std::filesystem::path& a_destination)
		{
			static std::random_device random;
			const auto                nonce = (std::uint64_t{ random() } << 32) | random();
			return a_destination.parent_path() / fmt::format(".versionlib-{:016x}", nonce);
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

			[[nodiscard]] const std::filesystem::path& path() const noexcept { return _path; }

			// The destination's owner, where the system lets this user give it, and its
			// permissions carry over to the file that replaces it. The mode comes last, as a
			// change of owner clears the set-ID bits.
			void keep_owner_and_mode_of(const struct stat& a_destination)
			{
				if (::fchown(_fd, a_destination.st_uid, a_destination.st_gid) != 0 && errno != EPERM) {
					fail("cannot set the owner of the temporary file");
				}
				if (::fchmod(_fd, a_destination.st_mode & permission_bits) != 0) {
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
		struct stat existing
		{};
		const auto exists = ::stat(a_destination.c_str(), &existing) == 0;
		if (exists && ((existing.st_mode & write_bits) == 0 || ::access(a_destination.c_str(), W_OK) != 0)) {
			errno = EACCES;
			fail("is read-only; encode replaces only a file that may be written");
		}
		TemporaryFile      file{ a_destination };
		RemovalOnInterrupt removal{ file.path() };
		if (exists) {
			file.keep_owner_and_mode_of(existing);
		}
		file.write(a_bytes);
		file.rename_over(a_destination);
		removal.disarm();
	}
}

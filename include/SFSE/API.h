#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../REL/Version.h"
#include "Interfaces.h"

namespace SFSE
{
	// Initialises the framework for a plug-in, first thing in its load entry: describes
	// the game, loads the address library, reads the plug-in's identity from its own
	// version record, opens its log and queries the host's interfaces (on the first call
	// only). A boundary: ends the process through the fatal path on anything it cannot
	// live with; no error passes to the host.
	void Init(const LoadInterface* a_load_interface);

	// What Init recorded; the initial values before it ran. No locking. A host record whose
	// function is null is recorded as missing.
	[[nodiscard]] std::string_view           plugin_name() noexcept;
	[[nodiscard]] std::string_view           plugin_author() noexcept;
	[[nodiscard]] REL::Version               plugin_version() noexcept;
	[[nodiscard]] PluginHandle               plugin_handle() noexcept;
	[[nodiscard]] const MessagingInterface*  messaging_interface() noexcept;
	[[nodiscard]] const TrampolineInterface* trampoline_interface() noexcept;
	[[nodiscard]] const MenuInterface*       menu_interface() noexcept;
	[[nodiscard]] const TaskInterface*       task_interface() noexcept;

	// Gives the default trampoline its memory: the host's branch pool if it offers it,
	// otherwise an arena the trampoline commits near the game's code.
	void reserve_trampoline(std::size_t a_size);

	// Registers a listener for a sender's messages on the host's messaging record. The
	// listener runs within the boundary: what it throws becomes the fatal report. A host
	// without the record refuses like a host that says no: an error record, and false; so
	// does a plug-in that has 8 listeners already.
	bool register_listener(const char* a_sender, MessagingInterface::EventCallback* a_listener);

	namespace detail
	{
		// Asks the host for one of its records; warns when it is newer than this code knows.
		[[nodiscard]] const void* QueryInterface(const LoadInterface* a_load_interface, std::uint32_t a_id, std::uint32_t a_newest_known_version);

		template <class Record>
		[[nodiscard]] const Record* QueryInterface(const LoadInterface* a_load_interface)
		{
			return static_cast<const Record*>(QueryInterface(a_load_interface, Record::id, Record::newest_known_version));
		}
	}
}

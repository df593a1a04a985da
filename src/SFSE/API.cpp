/*
 * Connects the plug-in to its host. Init prepares the address database, sets up the log and stores
 * the host's interfaces in one state object, which the accessors, the listener registration and
 * the trampoline reservation then read. Before Init has run, the accessors return empty names, an
 * invalid handle and null interfaces. A listener does not go to the host directly: it takes a slot
 * in the state, and the host is given the dispatcher of the same slot. When an interface is
 * missing, registration logs an error and the trampoline falls back to its own creation.
 */
#include "SFSE/API.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "REL/ID.h"
#include "REL/Module.h"
#include "SFSE/HostConventions.h"
#include "SFSE/Logger.h"
#include "SFSE/OwnVersionRecord.h"
#include "SFSE/Trampoline.h"
#include "support/Fatal.h"
#include "support/SlimLock.h"

namespace SFSE
{
	namespace
	{
		constexpr PluginHandle invalid_handle = 0xFFFFFFFF;

		constexpr const char* unregistered_listener = "Failed to register messaging listener for {}";

		// Listeners that one plug-in can have at once.
		constexpr std::size_t listener_slots = 8;

		struct HostApiState
		{
			// Both names are views, so the text they point to must outlive this state.
			std::string_view                                               plugin_name{};
			std::string_view                                               plugin_author{};
			REL::Version                                                   plugin_version{};
			PluginHandle                                                   plugin_handle{ invalid_handle };
			const TrampolineInterface*                                     trampoline_interface{ nullptr };
			const MessagingInterface*                                      messaging_interface{ nullptr };
			const MenuInterface*                                           menu_interface{ nullptr };
			const TaskInterface*                                           task_interface{ nullptr };
			support::SlimLock                                              init_lock{};
			// Set once the host has been queried, so that a second Init does not ask again; tested
			// and set under init_lock.
			bool                                                           initialised{ false };
			std::array<MessagingInterface::EventCallback*, listener_slots> listeners{};
		};

		// In place before any of the plug-in's code runs: nothing is constructed at run time.
		constinit HostApiState state{};

		// The host calls a listener with the message alone, so each listener is registered
		// through a dispatcher of its own, which runs it within the boundary.
		template <std::size_t Slot>
		void dispatch(MessagingInterface::Message* a_message)
		{
			support::fail_on_exception([a_message] { state.listeners[Slot](a_message); });
		}

		template <std::size_t... Slots>
		constexpr std::array<MessagingInterface::EventCallback*, sizeof...(Slots)> make_dispatchers(std::index_sequence<Slots...>) noexcept
		{
			return { &dispatch<Slots>... };
		}

		// Index n holds the dispatch instance that calls state.listeners[n]. The two arrays are
		// paired by index alone, so they must have the same length.
		constexpr auto dispatchers = make_dispatchers(std::make_index_sequence<listener_slots>{});

		// The listener's slot: the one it has already, else a free one; none when all are taken.
		std::optional<std::size_t> listener_slot(MessagingInterface::EventCallback* a_listener) noexcept
		{
			const auto& listeners = state.listeners;
			// The present slot is looked for first, so that registering a listener twice does not
			// use up two slots. The argument must not be null: an empty slot would then pass for
			// one the listener already has.
			auto        found = std::ranges::find(listeners, a_listener);
			if (found == listeners.end()) {
				found = std::ranges::find(listeners, nullptr);
			}
			if (found == listeners.end()) {
				return std::nullopt;
			}
			return static_cast<std::size_t>(found - listeners.begin());
		}

		void read_identity()
		{
			const auto record = own_version_record();
			if (!record) {
				return;
			}
			state.plugin_name = record->name;
			state.plugin_author = record->author;
			state.plugin_version = REL::Version::from_packed(record->plugin_version);
		}

		// A record whose function is null cannot be called: it counts as missing.
		template <auto Function, class Record>
		const Record* usable(const Record* a_record) noexcept
		{
			return a_record && a_record->*Function ? a_record : nullptr;
		}

		void query_host(const LoadInterface* a_load_interface)
		{
			// Without this function the handle stays invalid_handle, and the interfaces are still
			// queried.
			if (a_load_interface->get_plugin_handle) {
				state.plugin_handle = a_load_interface->get_plugin_handle();
			}
			state.messaging_interface = usable<&MessagingInterface::register_listener>(detail::QueryInterface<MessagingInterface>(a_load_interface));
			state.trampoline_interface = usable<&TrampolineInterface::allocate_branch_memory>(detail::QueryInterface<TrampolineInterface>(a_load_interface));
			state.menu_interface = detail::QueryInterface<MenuInterface>(a_load_interface);
			state.task_interface = detail::QueryInterface<TaskInterface>(a_load_interface);
			state.initialised = true;
		}
	}

	void Init(const LoadInterface* a_load_interface)
	{
		// query_host reads through this pointer, so null is settled before anything else.
		if (!a_load_interface) {
			support::fail_and_terminate("interface is null");
		}

		support::fail_on_exception([&] {
			(void)REL::game_module();
			// The formats and the library's location are stated before the instance is requested
			// below, so that they are in place by then.
			const auto formats = stated_formats();
			REL::IDDatabase::state_formats(formats);
			REL::IDDatabase::state_library_location(&address_library_path);
			// A plug-in that finds its places by pattern alone has no address library: no
			// file is looked for and no table is mapped.
			if (formats.uses_library()) {
				(void)REL::IDDatabase::instance();
			}

			// A repeated Init reads the identity and sets up the log again, but keeps the
			// interfaces of the first call. The identity comes first because the log setup and the
			// opening log line use it; without a version record the name is empty.
			const std::lock_guard lock{ state.init_lock };
			read_identity();
			log::setup(state.plugin_name);
			log::emit(log::level::info, "{} v{}", state.plugin_name, state.plugin_version);
			if (!state.initialised) {
				query_host(a_load_interface);
			}
		});
	}

	std::string_view plugin_name() noexcept { return state.plugin_name; }
	std::string_view plugin_author() noexcept { return state.plugin_author; }
	REL::Version     plugin_version() noexcept { return state.plugin_version; }
	PluginHandle     plugin_handle() noexcept { return state.plugin_handle; }

	const MessagingInterface*  messaging_interface() noexcept { return state.messaging_interface; }
	const TrampolineInterface* trampoline_interface() noexcept { return state.trampoline_interface; }
	const MenuInterface*       menu_interface() noexcept { return state.menu_interface; }
	const TaskInterface*       task_interface() noexcept { return state.task_interface; }

	void reserve_trampoline(std::size_t a_size)
	{
		auto& trampoline = trampoline_instance();
		// Memory from the host is preferred. When the interface is missing or the host returns
		// null, the trampoline is asked to create its own with the same size.
		if (const auto host = state.trampoline_interface) {
			if (const auto block = host->allocate_branch_memory(state.plugin_handle, a_size)) {
				trampoline.adopt_arena(block, a_size, {});
				return;
			}
		}
		trampoline.create(a_size);
	}

	// A null listener is the host's to refuse; a listener beyond the slots is refused here.
	bool MessagingInterface::RegisterListener(const char* a_sender, EventCallback* a_listener) const
	{
		bool registered = false;
		if (!a_listener) {
			registered = register_listener(plugin_handle(), a_sender, nullptr);
		} else if (const auto slot = listener_slot(a_listener)) {
			// The slot is filled before the host learns of the dispatcher, which would otherwise
			// call a null pointer if a message came during registration. On refusal the old value
			// goes back: null frees a newly taken slot, while a listener that was already there
			// keeps its place.
			const auto previous = std::exchange(state.listeners[*slot], a_listener);
			registered = register_listener(plugin_handle(), a_sender, dispatchers[*slot]);
			if (!registered) {
				state.listeners[*slot] = previous;
			}
		}
		if (!registered) {
			log::emit(log::level::error, unregistered_listener, a_sender);
		}
		return registered;
	}

	bool register_listener(const char* a_sender, MessagingInterface::EventCallback* a_listener)
	{
		// RegisterListener logs its own failures, so only the missing interface is logged here.
		if (const auto messaging = state.messaging_interface) {
			return messaging->RegisterListener(a_sender, a_listener);
		}
		log::emit(log::level::error, unregistered_listener, a_sender);
		return false;
	}

	namespace detail
	{
		const void* QueryInterface(const LoadInterface* a_load_interface, std::uint32_t a_id, std::uint32_t a_newest_known_version)
		{
			if (!a_load_interface->query_interface) {
				return nullptr;
			}
			const auto record = static_cast<const std::uint32_t*>(a_load_interface->query_interface(a_id));
			// The record is read as starting with its version word, whatever its type. A newer
			// version, say 3 where 2 is the newest known, only causes a warning: the record is
			// still returned.
			if (record && *record > a_newest_known_version) {
				log::emit(log::level::warning, "interface definition is out of date");
			}
			return record;
		}
	}
}

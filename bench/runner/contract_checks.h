/*
 * Lists the checks of the calling contract as one constant table of names and wordings. The run in
 * contract_run.cpp tells breaches under these names as string literals, counts calls by walking
 * this table, and writes one report line per entry. A name changed here must therefore change
 * there too, or its breaches go unreported.
 */
#pragma once
// The checks of the calling contract, which the gauge host runs in its check mode and the bench
// reports: their names and what each asks of every routine and callback of a module.
namespace bench::contract {

struct ContractCheck {
  // Sent as one word of a report line whose words are separated by single spaces, so it must not
  // contain a space.
  const char* name;
  const char* expected;
};

inline constexpr ContractCheck checks[] = {
    {"contract.entry",
     "the entry returns 1 (success) for process and thread attach and detach, within the call time limit, and "
     "writes no memory (its process attach at load included)"},
    {"contract.arguments", "every routine and callback removes its own arguments from the stack (__stdcall)"},
    {"contract.registers", "ebx, esi, edi and ebp as the caller left them"},
    {"contract.fpu_stack", "the x87 stack empty after a routine, holding just the result after a callback"},
    {"contract.control_word", "the FPU control word as the host set it, after every call and at every service call"},
    {"contract.status_word",
     "no invalid, zero-divide, overflow or underflow flag raised in the status word, and the flags the host had set "
     "kept"},
    {"contract.exceptions",
     "no FPU exception, raised or left pending for the host's next FPU instruction, with invalid, zero-divide, "
     "overflow and underflow unmasked each alone and all together, for every quiet edge value (NaN, infinities, the "
     "extremes, denormals, each gauge's boundaries) in all four rounding modes and two precisions; with "
     "denormal-operand unmasked, a trap only on loading a denormal argument, which is told as a note"},
    {"contract.direction_flag", "the direction flag clear after every call and at every service call"},
    {"contract.services_table",
     "the services address read afresh for every service call: the table bound between two calls is the one the "
     "second calls"},
    {"contract.text_buffer",
     "each string callback writes a zero-ended text within text_length bytes of the buffer its record names at that "
     "call, nothing before or past it, and returns its argument unchanged"},
    {"contract.writes",
     "no write outside what the contract gives each routine and callback, in the module's writable data and the "
     "host's memory it is handed (its record, services tables and text buffers): a value callback its own "
     "TokenVar's value alone, a string callback its text buffer alone (contract.text_buffer), gauge_update bit 30 "
     "of elements' image_flags alone, the entry and every other routine nothing"},
    {"contract.lifecycle",
     "module_init, install, initialize, query, update, generate, draw, kill and module_deinit in turn: kill withdraws "
     "all that install handed over, a mouse list ends within the module, and only the services provided are called"},
    {"contract.faults", "no call faults: no access violation, illegal instruction or other exception"},
};

}  // namespace bench::contract

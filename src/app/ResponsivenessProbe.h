#pragma once
// A measuring aid for the responsiveness benchmark, off unless the environment asks for it:
// with TUNELOG_RESPONSIVENESS_REPORT naming a file, the program (1) pings its user-interface
// thread from a thread of its own every few milliseconds, from the moment the main window
// first shows, and notes how late each ping is answered; (2) walks through what a user does
// first — the first scan, the first grid, opening the folder tree, a sort, a filter, F5 and
// loading the schedule —
// each step once the previous one has finished, with an idle pause at the end as the floor;
// (3) writes one line per step, "<step> <longest wait in ms> <pings>", to that file and
// ends the program. Without the variable nothing of this exists.
namespace tunelog {

class TTunelogForm;

// Starts the probe for `form` when the environment asks for it; does nothing otherwise.
void StartResponsivenessProbeIfAsked(TTunelogForm& form);

} // namespace tunelog

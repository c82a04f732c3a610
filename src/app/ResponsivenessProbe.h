#pragma once
// A measuring aid for the responsiveness benchmark, off unless the environment asks for it:
// with TUNELOG_RESPONSIVENESS_REPORT naming a file, the program
// (1) pings its user-interface thread from a thread of its own every few milliseconds, from
//     the moment the main window first shows, and notes how late each ping is answered;
// (2) on a display server (xcb), notes how late every key press reaches the user-interface
//     thread: the benchmark presses a key through the server's test extension at intervals,
//     and the press carries the server's time (the monotonic clock, in milliseconds), so an
//     event loop that holds input back shows as the wait it is even while it answers pings;
// (3) walks through what a user does, each step once the previous one has finished (its
//     command returned, and no ping or key press waited 100 ms or more for 400 ms, so work a
//     command leaves behind is counted to it), with an idle second at the end as the floor.
//     TUNELOG_RESPONSIVENESS_WALK chooses the walk:
//     - "open" (the default): the first scan, the first grid, opening the folder tree, a sort,
//       a filter, F5 and loading the schedule;
//     - "schedule": the first scan, then Load Schedule;
//     - "sorts": a sort by a column of each kind (number, check box, quality check, natural
//       order, text), then F5;
//     - "songselect": select all, then SongSelect up to its first question or message;
//     - "folders": the folder tree opened, then folders appear and disappear between the
//       existing ones of the song folder (on a thread of the probe), then F5;
//     a question or message that a step opens is noted (when it appeared) and answered No
//     (or closed) after a moment;
// (4) writes one line per step, "<step> <longest ping wait in ms> <pings> <longest input
//     wait in ms> <key presses>" (-1 without key presses), and one line "question <step>
//     <ms from the step's start>" per question seen, to that file and ends the program.
// Each step's start is also told on standard error ("responsiveness: step <name>"), so the
// benchmark can time a termination request. Without the variable nothing of this exists.
namespace tunelog {

class TTunelogForm;

// Starts the probe for `form` when the environment asks for it; does nothing otherwise.
void StartResponsivenessProbeIfAsked(TTunelogForm& form);

} // namespace tunelog

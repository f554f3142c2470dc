// The live show's controls: Space pauses picture and sound together and resumes them in step,
// Right and Left go to the next and the previous scene of the sequence (see
// sequence_neighbour), and /TIME ends a live run after that much of the show's own time (a
// pause does not count). A recording has none of them: its main loop never calls here, so its
// bytes stay the same whatever keys are pressed.
#pragma once

#include <cstdint>

// Right after the first scene is current: the show's time counts from here; limit_ticks 0
// means no limit. Forgets keys pressed before and any pause left over.
void controls_start(uint32_t limit_ticks);

// Once per live main-loop pass, before the scene's step: acts on the keys pressed since, then
// sets stop_requested once the show's time reaches the limit.
void controls_pass();

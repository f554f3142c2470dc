// The keyboard controller's data port, read by the IRQ 1 handler: Escape stops the show.
#pragma once

// The body of IRQ 1: reads the scan code; the Escape press (0x01) sets stop_requested.
// Acknowledges the interrupt controller itself and never calls the previous body.
void keyboard_isr();
void pc_keyboard_install();
void pc_keyboard_remove();

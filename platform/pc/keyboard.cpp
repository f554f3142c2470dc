// The 8042 keyboard controller, as far as the show needs it: the scan code of each key event.
#include "platform/pc/keyboard.h"

#include <cstdint>

#include "core/clock.h"
#include "platform/pc/pic.h"
#include "platform/pc/port.h"

namespace {

constexpr uint16_t KEYBOARD_DATA = 0x60;
constexpr uint16_t PIC_MASTER_COMMAND = 0x20;
constexpr uint8_t END_OF_INTERRUPT = 0x20;
constexpr uint8_t ESCAPE_PRESS = 0x01;  // set 1 make code; its release is 0x81

InterruptHandler saved_keyboard = nullptr;

}  // namespace

void keyboard_isr() {
  // Reading the byte also lets the controller send the next one; every key repeat of a held
  // Escape arrives as another 0x01.
  if (port_in8(KEYBOARD_DATA) == ESCAPE_PRESS) stop_requested.store(1, std::memory_order_relaxed);
  port_out8(PIC_MASTER_COMMAND, END_OF_INTERRUPT);
}

void pc_keyboard_install() {
  cpu_interrupts_off();
  saved_keyboard = cpu_set_vector(pic_vector(1), keyboard_isr);
  cpu_interrupts_on();
}

void pc_keyboard_remove() {
  cpu_interrupts_off();
  cpu_set_vector(pic_vector(1), saved_keyboard);
  cpu_interrupts_on();
}

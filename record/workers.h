// Work the recorder hands over: under /FAST the frames are compressed away from the program's
// own thread, which goes on drawing, and written to the file in order by that thread.
//
// The host realises this contract with a small pool of threads sized from the machine; where
// there are no threads (the PC kernel, a host with one core) no workers are installed and the
// recorder compresses each frame at once on the caller's thread. Either way the file holds the
// same bytes: a frame's compressed data depends only on that frame and the one before it.
// (Frames handed over are compressed from their palette indices alone; the recorder's 32-bit
// picture_previous is then not kept up to date.) Where the host allows it, a picture's finish
// (the word mosaic, see video/framebuffer.h) runs in the frame's job too, so that the
// program's thread only draws.
#pragma once

struct RecordWorkers {
  int count;  // threads that compress beside the caller, 1 or more
  // Runs job(arg) on one of the threads; returns at once. arg identifies the job until wait.
  void (*start)(void (*job)(void*), void* arg);
  // Returns once the job started with arg has finished; its writes are then visible here.
  // Meanwhile it may run other jobs on the caller's thread.
  void (*wait)(void* arg);
  // As start, but the job runs before those still waiting: the file's writes, which the
  // caller waits for before its next one. Null: the caller writes the file itself.
  void (*start_first)(void (*job)(void*), void* arg);
};

// Installed before recorder_start; null (the default) compresses on the caller's thread.
// Called by the host's entry only. The recorder keeps the pointer.
void recorder_use_workers(const RecordWorkers* workers);

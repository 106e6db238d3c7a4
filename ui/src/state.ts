// The page's copy of the native state; every snapshot a command returns replaces it whole.
export interface Folder {
  id: string;
  path: string;
  name: string;
  enabled: boolean;
  video_count: number;
  total_size: number;
}

/** A save of the settings file that failed: the file and the system's reason. */
export interface SaveFailure {
  file: string;
  reason: string;
}

export interface StateSnapshot {
  device_name: string;
  folders: Folder[];
  ip: string;
  port: number;
  paused: boolean;
  connected: boolean;
  headset_ip: string | null;
  release_notes_seen: string | null;
  save_failure: SaveFailure | null;
}

export const page = {
  currentState: {
    device_name: "",
    folders: [],
    ip: "127.0.0.1",
    port: 8080,
    paused: false,
    connected: false,
    headset_ip: null,
    release_notes_seen: null,
    save_failure: null,
  } as StateSnapshot,
};

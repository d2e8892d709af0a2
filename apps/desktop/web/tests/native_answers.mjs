// Answers of the native side shared by the unit and browser tests.
export const GIB = 1024 ** 3;
export const INSTALLED = { is_installed: true, has_prohibited_scripts: false, prohibited_files: [] };
export const NOT_INSTALLED = { is_installed: false, has_prohibited_scripts: false, prohibited_files: [] };
// Both runtimes present and 12 GiB free.
export const PREFLIGHT_OK = {
  disk_space_available_bytes: 12 * GIB,
  disk_space_required_bytes: 10 * GIB,
  has_sufficient_disk: true,
  has_directx: true,
  has_vcredist: true,
  is_ready: true,
  details: 'Pre-flight OK.',
};

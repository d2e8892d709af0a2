// The one modal dialog, above everything else.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { AlertIcon, CloseIcon, ErrorIcon, InfoIcon, SuccessIcon } from './icons.jsx';
import { VIEW_TEXTS } from '../texts.js';

const BADGE_ICONS = { success: SuccessIcon, warning: AlertIcon, error: ErrorIcon };

export function Dialog({ dialog, onClose }) {
  if (!dialog.open) return null;
  return <OpenDialog dialog={dialog} onClose={onClose} />;
}

function OpenDialog({ dialog, onClose }) {
  // The keyboard's focus moves into the dialog when it opens: Enter or Space confirms it instead of
  // pressing again the control behind the overlay that opened it.
  const confirm = useRef(null);
  useLayoutEffect(() => confirm.current?.focus(), []);
  const kind = ['success', 'warning', 'error', 'info'].includes(dialog.type) ? dialog.type : 'info';
  const Badge = BADGE_ICONS[kind] ?? InfoIcon;
  return (
    <div
      class="velmora-modal-overlay"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div class={`velmora-modal-card modal-${kind}`} role="dialog" aria-modal="true" aria-labelledby="velmora-modal-title">
        <div class="modal-accent" />
        <div class="modal-header">
          <div class="modal-badge">
            <Badge size={20} />
          </div>
          <div class="modal-heading">
            <div class="modal-eyebrow">{VIEW_TEXTS.dialogEyebrow}</div>
            <div class="modal-title" id="velmora-modal-title">
              {dialog.title}
            </div>
          </div>
          <button type="button" class="modal-close" aria-label="Close dialog" onClick={onClose}>
            <CloseIcon size={16} />
          </button>
        </div>
        <div class="modal-body">
          <p class="modal-message">{dialog.message}</p>
          {dialog.bullets.length > 0 && (
            <div class="modal-pills">
              {dialog.bullets.map((pill) => (
                <div class="modal-pill" data-badge={pill.badge}>
                  <div class="modal-pill-label">{pill.label}</div>
                  <div class={`modal-pill-value badge-${pill.badge}`}>{pill.value}</div>
                </div>
              ))}
            </div>
          )}
        </div>
        <div class="modal-footer">
          <button type="button" class="modal-confirm" ref={confirm} onClick={onClose}>
            CONFIRM
          </button>
        </div>
      </div>
    </div>
  );
}

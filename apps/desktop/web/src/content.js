// Fixed content of the showcase, English in both languages.

export const SHOWCASE = {
  'samp-dl': {
    title: 'Velmora Roleplay',
    lead: 'A living San Andreas on SA-MP 0.3.DL: custom vehicles, player-run businesses, factions and a story written by its citizens every night.',
    motto: 'Your city. Your story. Your rules.',
  },
  fivem: {
    title: 'Velmora V',
    lead: 'Our FiveM city is under construction: the same community, a new skyline on the Grand Theft Auto V engine.',
    motto: 'The next chapter is being written.',
  },
};

// The community buttons of the launch deck, in order, with their hover colours in the stylesheet.
export const COMMUNITY_BUTTONS = [
  { key: 'discord', name: 'Discord' },
  { key: 'youtube', name: 'YouTube' },
  { key: 'tiktok', name: 'TikTok' },
  { key: 'instagram', name: 'Instagram' },
];

// Every page is prerendered into the program; routing then runs in the page.
export const prerender = true;
export const ssr = true;
